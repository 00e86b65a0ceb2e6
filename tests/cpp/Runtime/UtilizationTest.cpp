#include "ModelSupport.h"
#include "RuntimeTestSupport.h"

#include "Core/Event.h"
#include "Runtime/Environment.h"
#include "Runtime/Scheduler.h"
#include "Runtime/SignalPoint.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/Trace.h"
#include "Runtime/Utilization.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Runtime::Utilization;
using namespace std::chrono_literals;

namespace {

struct UtilizationFixture : testing::Test {
	void SetUp() override {
		env->Initialize(app.get(), "Env");
		utilization->Initialize(app.get(), "Channel Utilization");
		env->AddComponent(utilization);
	}

	void Start() { env->StartComponent(scheduler.get(), nullptr); }

	// One read of the signal's trace: the value published, or nothing.
	std::optional<float> Read() {
		auto point = env->GetTrace(utilization->Signal())->Read();
		if (!point)
			return std::nullopt;
		auto signal = std::dynamic_pointer_cast<Runtime::SignalPoint>(point);
		EXPECT_TRUE(signal && signal->Valid() && !signal->InternalValue());
		EXPECT_EQ(point->Timestamp(), scheduler->Now());
		return signal->PhysicalValue()->GetNumeric()->ToFloat();
	}

	std::shared_ptr<TestSupport::TestApplication> app = ModelSupport::LanguageApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<Runtime::Environment> env = Runtime::Environment::New();
	std::shared_ptr<Utilization> utilization = Utilization::New();
};

} // namespace

TEST_F(UtilizationFixture, SignalIsACreatedChild) {
	EXPECT_EQ(Utilization::New()->Signal(), nullptr);
	auto signal = utilization->Signal();
	ASSERT_NE(signal, nullptr);
	EXPECT_EQ(signal->ID(), "Utilization %");
	EXPECT_EQ(signal->Description(), "Percent utilization (0-100) of channel");
	EXPECT_EQ(signal->UpdateMethod(), Runtime::Traceable::UpdateMethods::SynchronousRead);
	auto children = utilization->Children();
	ASSERT_EQ(children.size(), 1u);
	EXPECT_EQ(children[0], signal);
}

TEST_F(UtilizationFixture, SamplesAverageOverTheWindow) {
	// Before the component's environment is initialised no sample is taken.
	Runtime::Trace early(env.get(), scheduler.get(), utilization->Signal());
	EXPECT_EQ(early.Read(), nullptr);

	scheduler->Advance(3s);
	Start();
	utilization->AddUtilized(0.125f);
	// Nor through a trace made for another scheduler; the share stays for the next sample.
	auto other = TestSupport::TestScheduler::New();
	Runtime::Trace foreign(env.get(), other.get(), utilization->Signal());
	EXPECT_EQ(foreign.Read(), nullptr);
	utilization->AddUtilized(0.125f);
	scheduler->Advance(500ms);
	EXPECT_EQ(Read(), 5.0f); // the sample 50 and nine zero samples, over ten
	EXPECT_EQ(Read(), std::nullopt); // no time has passed
	for (int i = 0; i < 9; ++i) {
		scheduler->Advance(1s);
		EXPECT_EQ(Read(), 5.0f);
	}
	scheduler->Advance(1s);
	EXPECT_EQ(Read(), 0.0f); // the sample of 50 has left the window
}

TEST(UtilizationTest, FirstSampleWithoutStartAndWithoutSlots) {
	auto app = ModelSupport::LanguageApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	auto env = Runtime::Environment::New();
	env->InitializeEnvironment(scheduler.get(), nullptr);
	auto read = [&](const std::shared_ptr<Utilization>& u) -> std::optional<float> {
		auto point = env->GetTrace(u->Signal())->Read();
		if (!point)
			return std::nullopt;
		return std::static_pointer_cast<Runtime::SignalPoint>(point)->PhysicalValue()->GetNumeric()->ToFloat();
	};
	auto four = Utilization::New(4);
	auto none = Utilization::New(0);
	for (auto& u : {four, none}) {
		u->Initialize(app.get(), "U");
		u->InitializeEnvironment(scheduler.get(), env.get());
		u->AddUtilized(0.5f);
	}
	scheduler->Advance(1s);
	EXPECT_EQ(read(four), 50.0f / 4); // an empty window: the first sample over the capacity
	EXPECT_EQ(read(none), std::nullopt);
}

// Additions on many threads and one read: nothing is lost.
TEST_F(UtilizationFixture, ConcurrentAdditionsAreExact) {
	constexpr int kThreads = 8;
	const long iterations = TestSupport::StressIterations(50000);
	utilization = Utilization::New(1);
	utilization->Initialize(app.get(), "Single");
	env->AddComponent(utilization);
	Start();
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&] {
			for (long i = 0; i < iterations; ++i)
				utilization->AddUtilized(1e-6f);
		});
	for (auto& thread : threads)
		thread.join();
	double expected = 0;
	for (long i = 0; i < kThreads * iterations; ++i)
		expected += static_cast<double>(1e-6f);
	scheduler->Advance(1s);
	EXPECT_EQ(Read(), 1.0f / (1e9f / 1000000000.0f) * static_cast<float>(expected) * 100.0f);
}

// A channel's utilisation sampled over stepped time of a running scheduler.
TEST(UtilizationTest, SamplesOverSchedulerTime) {
	auto app = ModelSupport::LanguageApplication::New();
	auto scheduler = Runtime::Scheduler::New();
	scheduler->Initialize(app.get(), "Scheduler");
	scheduler->Realtime(false);
	auto env = Runtime::Environment::New();
	env->Initialize(app.get(), "Env");
	auto utilization = Utilization::New(1);
	utilization->Initialize(app.get(), "Channel Utilization");
	env->AddComponent(utilization);
	scheduler->AddComponent(env);
	scheduler->Start();

	utilization->AddUtilized(0.002f);
	Core::Event done;
	std::optional<float> value;
	float expected = 0;
	scheduler->QueueThreadFunction([&](Runtime::Scheduler* s) {
		s->WaitFor(10ms);
		auto read = env->GetTrace(utilization->Signal())->Read();
		// 2 ms of bus time over the scheduler time since the start.
		expected = 0.002f / (static_cast<float>(s->TimeSinceStart().count()) / 1e9f) * 100.0f;
		auto signal = std::dynamic_pointer_cast<Runtime::SignalPoint>(read);
		if (signal && signal->PhysicalValue())
			value = signal->PhysicalValue()->GetNumeric()->ToFloat();
		done.Set();
	});
	ASSERT_TRUE(done.WaitFor(5000));
	scheduler->Stop();
	ASSERT_TRUE(value);
	EXPECT_GT(expected, 0.0f);
	EXPECT_NEAR(*value, expected, expected * 1e-5f);
}
