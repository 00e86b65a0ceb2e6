// The defaults of Communication::PointProcessor.

#include "Communication/PointProcessor.h"

#include "Runtime/RuntimeTestSupport.h"
#include "support/TestPointProcessor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Communication::PointProcessor;
using TestSupport::TestPointProcessor;

PointProcessor::Consuming APoint() {
	auto signal = TestSupport::TestSignal::New();
	return TestSupport::TestSignalPoint::New(signal, Runtime::Value(), Runtime::Timestamp{});
}

TEST(PointProcessorTest, TheEnumerationsHaveThePartsValues) {
	EXPECT_EQ(static_cast<int32_t>(PointProcessor::PriorityGroup::Tagger), 0);
	EXPECT_EQ(static_cast<int32_t>(PointProcessor::PriorityGroup::Consumer), 1);
	EXPECT_EQ(static_cast<int32_t>(PointProcessor::PriorityGroup::LAST), 2);
	EXPECT_EQ(static_cast<int32_t>(PointProcessor::HandlerPriority::NoHandler), 0);
	EXPECT_EQ(static_cast<int32_t>(PointProcessor::HandlerPriority::Normal), 1);
}

TEST(PointProcessorTest, AProcessorThatImplementsOnlySubmitPointShowsEveryDefault) {
	auto processor = TestPointProcessor::New();
	PointProcessor& base = *processor;
	auto point = APoint();

	EXPECT_TRUE(base.SubmitPoint(point));
	EXPECT_EQ(processor->Submitted().size(), 1u);
	EXPECT_EQ(base.GetPriorityGroup(), PointProcessor::PriorityGroup::Consumer);
	EXPECT_EQ(base.IsHandlerForPointWithResponse(point), PointProcessor::HandlerPriority::NoHandler);
	try {
		base.SubmitPointAndGetResponse(point, 1000);
		ADD_FAILURE() << "no exception";
	} catch (const std::logic_error& e) {
		EXPECT_STREQ(e.what(), "Called an invalid handler");
	}
	Communication::InvocationOptions options;
	EXPECT_FALSE(base.Invoke(point, options));
	EXPECT_EQ(base.UseCount(), 1u);
	// Suppression does nothing by default, in either order.
	base.SuppressConfigurationUpdates();
	base.UnsuppressConfigurationUpdates();
	base.UnsuppressConfigurationUpdates();
	EXPECT_FALSE(base.HasController());
	EXPECT_EQ(base.GetController(), nullptr);
	EXPECT_FALSE(base.GetControllerAssociation().has_value());
	EXPECT_EQ(base.GetTypeInfo(), typeid(PointProcessor));
	EXPECT_EQ(base.GetMostDerived(), static_cast<const void*>(static_cast<const PointProcessor*>(processor.get())));
}

TEST(PointProcessorTest, OnPointIsTheProcessorsOwnCallback) {
	auto a = TestPointProcessor::New();
	auto b = TestPointProcessor::New();
	EXPECT_EQ(&a->OnPoint(), &a->OnPoint());
	EXPECT_NE(&a->OnPoint(), &b->OnPoint());
	int seen = 0;
	auto handle = a->OnPoint().Add([&](PointProcessor::Consuming point) {
		if (point)
			++seen;
	});
	a->OnPoint()(APoint());
	b->OnPoint()(APoint());
	EXPECT_EQ(seen, 1);
}

TEST(PointProcessorTest, UseCountChangesReturnTheNewCount) {
	auto processor = TestPointProcessor::New();
	EXPECT_EQ(processor->IncrementUseCount(), 2u);
	EXPECT_EQ(processor->IncrementUseCount(), 3u);
	EXPECT_EQ(processor->DecrementUseCount(), 2u);
	EXPECT_EQ(processor->DecrementUseCount(), 1u);
	EXPECT_EQ(processor->DecrementUseCount(), 0u);
	EXPECT_EQ(processor->UseCount(), 0u);
}

// 8 threads each increment and decrement 10^6 times: the count ends at 1. Runs in every build;
// under -DTARQO_SANITIZE=thread it is the ThreadSanitizer check of the counter.
TEST(PointProcessorTest, UseCountStressEightThreadsLeaveItAtOne) {
	auto processor = TestPointProcessor::New();
	constexpr int threads = 8;
	constexpr long rounds = 1000000;
	std::atomic<bool> go{false};
	std::atomic<uint64_t> maxSeen{0};
	std::atomic<long> lost{0};
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; ++t)
		workers.emplace_back([&] {
			while (!go.load())
				std::this_thread::yield();
			uint64_t localMax = 0;
			for (long i = 0; i < rounds; ++i) {
				const auto up = processor->IncrementUseCount();
				localMax = std::max(localMax, up);
				if (up < 2)
					lost.fetch_add(1, std::memory_order_relaxed);
				processor->DecrementUseCount();
			}
			auto seen = maxSeen.load();
			while (localMax > seen && !maxSeen.compare_exchange_weak(seen, localMax)) {
			}
		});
	go = true;
	for (auto& worker : workers)
		worker.join();
	EXPECT_EQ(processor->UseCount(), 1u);
	EXPECT_EQ(lost.load(), 0) << "an increment returned a count below the initial 1 + itself";
	EXPECT_LE(maxSeen.load(), static_cast<uint64_t>(threads) + 1);
}

} // namespace
