#include "RuntimeTestSupport.h"
#include "support/LogCapture.h"

#include "Core/ObjectLevels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using Runtime::Point;
using Runtime::PointLevel;
using Runtime::ProcessingFlags;
using Runtime::Value;
using TestSupport::TestPoint;
using TestSupport::TestTraceable;
using Primary = Runtime::PointLevel::Primary;
using Direction = Runtime::Point::Direction;
namespace FieldNames = Runtime::FieldNames;

namespace {

Runtime::Timestamp At(int64_t nanos) {
	return Runtime::Timestamp(std::chrono::nanoseconds(nanos));
}

} // namespace

TEST(PointLevelTest, DerivedLevelsAndText) {
	PointLevel prev(Primary::NetworkPDU, 2);
	EXPECT_EQ(PointLevel(prev, Primary::NetworkPDU), PointLevel(Primary::NetworkPDU, 3));
	EXPECT_EQ(PointLevel(prev, Primary::Signal), PointLevel(Primary::Signal, 0));
	EXPECT_EQ(PointLevel(PointLevel(Primary::Signal, 127), Primary::Signal).secondary, 127);
	EXPECT_EQ(PointLevel(Primary::SignalPDU, 4).ToString(), "Signal PDU 4");
	EXPECT_EQ(PointLevel::PrimaryToString(static_cast<Primary>(9)), "Undefined");
}

TEST(PointTest, RelevelTakesBestLevelLatestTimeAndItsFlags) {
	auto signal = TestPoint::Make(Direction::Receive, {Primary::Signal, 0});
	signal->TimestampSet(At(100));
	signal->SetProcessingFlags(ProcessingFlags::Export);
	auto pdu = TestPoint::Make(Direction::Receive, {Primary::SignalPDU, 3});
	pdu->TimestampSet(At(300));
	pdu->SetProcessingFlags(ProcessingFlags::InhibitTraceSubmit);

	auto derived = TestPoint::Make(Direction::Receive, {Primary::Signal, 0});
	derived->TimestampSet(At(200));
	derived->LinkUpstream(std::vector<std::shared_ptr<Point>>{pdu, signal});

	EXPECT_EQ(derived->Level(), PointLevel(Primary::Signal, 1));
	EXPECT_EQ(derived->Timestamp(), At(300));
	EXPECT_EQ(derived->GetProcessingFlags(), ProcessingFlags::Export);
}

TEST(PointTest, UpstreamSideDependsOnDirection) {
	auto child = TestPoint::Make(Direction::Receive);
	{
		auto parent = TestPoint::Make(Direction::Receive);
		child->LinkUpstream(parent);
		EXPECT_EQ(parent->ChildCount(), 1u);
	}
	// A received point holds its upstream weakly.
	int visited = 0;
	child->VisitUpstreamPoints([&](const std::shared_ptr<Point>&) { return ++visited, true; });
	EXPECT_EQ(visited, 0);

	auto frame = TestPoint::Make(Direction::Transmit);
	std::weak_ptr<Point> weakSignal;
	{
		auto signal = TestPoint::Make(Direction::Transmit);
		weakSignal = signal;
		frame->LinkUpstream(signal);
	}
	// A transmitted point holds its upstream strongly; the signal sees the frame downstream.
	ASSERT_FALSE(weakSignal.expired());
	std::vector<std::shared_ptr<Point>> downstream;
	weakSignal.lock()->VisitDownstreamPoints([&](const std::shared_ptr<Point>& p) {
		downstream.push_back(p);
		return true;
	});
	ASSERT_EQ(downstream.size(), 1u);
	EXPECT_EQ(downstream[0], frame);
}

TEST(PointTest, VisitStopsOnFalseAndEmptyFunctionFails) {
	auto point = TestPoint::Make(Direction::Transmit);
	point->LinkUpstream(TestPoint::Make(Direction::Transmit));
	point->LinkUpstream(TestPoint::Make(Direction::Transmit));
	int calls = 0;
	point->VisitUpstreamPoints([&](const std::shared_ptr<Point>&) { return ++calls, false; });
	EXPECT_EQ(calls, 1);
	EXPECT_THROW(point->VisitUpstreamPoints(Point::VisitFunction()), std::exception);
}

TEST(PointTest, InheritedAttributeNeedsAgreementOfUpstreamPoints) {
	const Core::Tag tag("Answer");
	struct Case {
		Value first, second, expected;
	} cases[] = {
	    {Core::Numeric(int64_t(5)), Core::Numeric(int64_t(5)), Core::Numeric(int64_t(5))},
	    {Core::Numeric(int64_t(5)), Core::Numeric(int64_t(6)), Value()},
	    {Core::Numeric(int64_t(5)), Value(), Core::Numeric(int64_t(5))},
	};
	for (const auto& c : cases) {
		auto a = TestPoint::Make(Direction::Transmit), b = TestPoint::Make(Direction::Transmit);
		if (!c.first.IsEmpty())
			a->attributes[tag] = c.first;
		if (!c.second.IsEmpty())
			b->attributes[tag] = c.second;
		auto point = TestPoint::Make(Direction::Transmit);
		point->LinkUpstream(std::vector<std::shared_ptr<Point>>{a, b});
		EXPECT_EQ(point->GetAttribute(tag), c.expected);
	}
	// Upstream points of the other direction are not asked.
	auto other = TestPoint::Make(Direction::Receive);
	other->attributes[tag] = Core::Numeric(int64_t(5));
	auto point = TestPoint::Make(Direction::Transmit);
	point->LinkUpstream(other);
	EXPECT_TRUE(point->GetAttribute(tag).IsEmpty());
}

TEST(PointTest, BuiltInAttributes) {
	auto app = TestSupport::TestApplication::New();
	auto traceable = TestTraceable::New("Long", "");
	traceable->Initialize(app.get(), "ab");
	auto upstream = TestPoint::Make(Direction::Receive, {}, traceable);
	upstream->payload = TestSupport::Bytes({1, 2, 3});
	upstream->attributes[FieldNames::Timestamp] = Core::Numeric(int64_t(1));

	auto point = TestPoint::Make(Direction::Receive, {Primary::Signal, 0}, traceable);
	point->LinkUpstream(upstream);
	point->TimestampSet(At(42));

	EXPECT_EQ(point->GetAttribute(FieldNames::ShortName), Value("ab"));
	EXPECT_EQ(point->GetAttribute(FieldNames::LongName), Value("Long"));
	EXPECT_EQ(point->GetAttribute(FieldNames::Timestamp), Value(Core::Numeric(int64_t(42))));
	EXPECT_EQ(point->GetAttribute(FieldNames::DebugInfo), Value("Signal 0 P1 C0"));
	// The payload is inherited, so the length is known here as well.
	EXPECT_EQ(point->GetAttribute(FieldNames::Length), Value(Core::Numeric(uint64_t(3))));
	EXPECT_TRUE(point->GetAttribute(Core::Tag("Unknown")).IsEmpty());

	auto available = point->GetAvailableAttributes();
	EXPECT_TRUE(available.count(FieldNames::ShortName));
	EXPECT_TRUE(available.count(FieldNames::LongName));
	EXPECT_FALSE(available.count(FieldNames::Description));
	EXPECT_TRUE(available.count(FieldNames::DebugInfo));
	EXPECT_TRUE(available.count(FieldNames::Length));
	EXPECT_FALSE(available.at(FieldNames::Length).Inherited);
	ASSERT_TRUE(available.count(FieldNames::Timestamp));
	EXPECT_TRUE(available.at(FieldNames::Timestamp).Inherited);
	EXPECT_FALSE(available.at(FieldNames::Timestamp).Inheritable);

	// Length is offered by the point asked, never collected from upstream points.
	auto textPayload = TestPoint::Make(Direction::Receive);
	textPayload->payload = Value("text");
	textPayload->LinkUpstream(upstream);
	auto collected = textPayload->GetAvailableAttributes();
	EXPECT_FALSE(collected.count(FieldNames::Length));
	EXPECT_TRUE(collected.count(FieldNames::Timestamp));
	EXPECT_FALSE(TestPoint::Make()->GetAvailableAttributes().count(FieldNames::ShortName));

	auto backslashed = TestTraceable::New();
	backslashed->Initialize(app.get(), "a\\b");
	EXPECT_EQ(TestPoint::Make(Direction::Receive, {}, backslashed)->GetAttribute(FieldNames::ShortName), Value("ab"));
	EXPECT_EQ(point->GetAttributeString(FieldNames::Length), "3");
	EXPECT_EQ(point->GetAttributeString(FieldNames::ShortName), "ab");
	EXPECT_EQ(point->GetAttributeString(FieldNames::Payload), std::nullopt);
	EXPECT_FALSE(point->SetAttribute(Core::Tag("X"), Value("x")));
}

TEST(ValueTest, EqualityAndOrder) {
	auto owner = std::make_shared<TestTraceable>();
	auto other = std::make_shared<TestTraceable>();
	const Value number(Core::Numeric(int64_t(5))), text("5");
	struct Case {
		Value a, b;
		bool equal, less, greater;
	} cases[] = {
	    {Value(), Value(), true, false, false},
	    {number, text, false, false, false},
	    {Core::Numeric(int64_t(5)), Core::Numeric(uint8_t(5)), true, false, false},
	    {Core::Numeric(int64_t(4)), Core::Numeric(5.5), false, true, false},
	    {Value("abc"), Value("b"), false, true, false},
	    {Value("\x80"), Value("\x7f"), false, false, true},
	    {TestSupport::Bytes({9}), TestSupport::Bytes({0, 0, 0}), false, true, false},
	    {TestSupport::Bytes({1, 2}), TestSupport::Bytes({1, 2}), true, false, false},
	    {TestSupport::Bytes({1, 2}), TestSupport::Bytes({1, 3}), false, true, false},
	    {Value(std::weak_ptr<Core::Object>(owner)), Value(std::weak_ptr<Core::Object>(owner)), true, false, false},
	    {Value(Core::IPAddress("10.0.0.1")), Value(Core::IPAddress("10.0.0.2")), false, true, false},
	    {Value(Core::IPAddress("10.0.0.1")), Value(Core::IPAddress("10.0.0.1")), true, false, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.a.index() << "/" << c.b.index());
		EXPECT_EQ(c.a == c.b, c.equal);
		EXPECT_EQ(c.a < c.b, c.less);
		EXPECT_EQ(c.b < c.a, c.greater);
	}
	Value first{std::weak_ptr<Core::Object>(owner)}, second{std::weak_ptr<Core::Object>(other)};
	EXPECT_NE(first, second);
	EXPECT_NE(first < second, second < first);
}

// ---- consumers and completion handlers ----

TEST(PointConsumerTest, HandlersRunOnceInReverseOrderWhenTheLastHandleIsTheLastOwner) {
	std::vector<int> order;
	{
		auto first = TestPoint::New(nullptr);
		auto second = first; // two consumers
		first->AddOnDoneBeingConsumed([&] { order.push_back(1); });
		first->AddOnDoneBeingConsumed([&] { order.push_back(2); });
		first.Reset();
		EXPECT_TRUE(order.empty());
		// `second` is now the only owner and the only consumer.
	}
	EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(PointConsumerTest, CountingAndReleases) {
	auto point = TestPoint::Make();
	int runs = 0;
	point->IncrementConsumers();
	point->AddOnDoneBeingConsumed([&] { ++runs; });
	EXPECT_FALSE(point->IsDoneBeingConsumed());
	point->DecrementConsumers();
	EXPECT_EQ(runs, 1);
	point->DecrementConsumers(); // count -1: nothing more runs
	EXPECT_EQ(runs, 1);
	EXPECT_EQ(point->TryAcquireConsumerLock(), nullptr);

	// Done already: a new handler runs at once.
	point->AddOnDoneBeingConsumed([&] { ++runs; });
	EXPECT_EQ(runs, 2);

	// Assigning an empty handle gives up that handle's consumer.
	auto fresh = TestPoint::Make();
	int done = 0;
	Point::Consuming<Point> handle(fresh);
	fresh->AddOnDoneBeingConsumed([&] { ++done; });
	auto stamped = fresh->TryAcquireConsumerLock();
	ASSERT_NE(stamped, nullptr);
	handle = Point::Consuming<Point>();
	EXPECT_EQ(done, 0);
	stamped.reset();
	EXPECT_EQ(done, 1);
	EXPECT_TRUE(fresh->IsDoneBeingConsumed());

	// A point outside shared ownership cannot hand out locks.
	TestPoint bare(Direction::Receive, {}, nullptr);
	EXPECT_THROW(bare.AcquireConsumerLock(), std::bad_weak_ptr);
}

TEST(PointConsumerTest, FailingHandlersAreLoggedAndDoNotStopOthers) {
	testsupport::LogCapture log;
	auto handle = TestPoint::New(nullptr);
	int runs = 0;
	handle->AddOnDoneBeingConsumed([&] { ++runs; });
	handle->AddOnDoneBeingConsumed(std::function<void()>()); // behind a real handler: fails when run
	handle->AddOnDoneBeingConsumed([] { throw std::runtime_error("boom"); });
	handle->AddOnDoneBeingConsumed([] { throw 42; });
	handle.Reset();
	EXPECT_EQ(runs, 1);
	auto lines = log.Tagged("Point");
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0].message, "A completion handler failed for '--unnamed--' with an unknown error");
	EXPECT_EQ(lines[1].message, "A completion handler failed for '--unnamed--': boom");
	EXPECT_EQ(lines[0].level, Core::Logger::Level::Error);
}

// Copies and releases of handles on many threads, with handlers added meanwhile: the count
// returns to exactly 0 and every handler runs exactly once.
TEST(PointConsumerTest, ConcurrentHandleCopiesBalanceTheCount) {
	constexpr int kThreads = 16;
	const long iterations = TestSupport::StressIterations(20000);
	auto point = TestPoint::Make();
	std::atomic<int> runs{0};
	{
		Point::Consuming<Point> root(point);
		std::vector<std::thread> threads;
		for (int t = 0; t < kThreads; ++t)
			threads.emplace_back([&, t] {
				for (long i = 0; i < iterations; ++i) {
					Point::Consuming<Point> copy(root);
					Point::Consuming<Point> other;
					other = copy;
					if (i % 4096 == 0 && t % 2 == 0)
						copy->AddOnDoneBeingConsumed([&] { runs.fetch_add(1); });
				}
			});
		for (auto& thread : threads)
			thread.join();
		EXPECT_EQ(runs.load(), 0);
		EXPECT_FALSE(point->IsDoneBeingConsumed());
	}
	const int added = static_cast<int>(kThreads / 2 * ((iterations + 4095) / 4096));
	EXPECT_EQ(runs.load(), added);
	// Exactly 0: done now, not done with one more consumer, done again after it.
	EXPECT_TRUE(point->IsDoneBeingConsumed());
	auto lock = point->AcquireConsumerLock();
	EXPECT_FALSE(point->IsDoneBeingConsumed());
	lock.reset();
	EXPECT_TRUE(point->IsDoneBeingConsumed());
}

TEST(SignalTest, SignalsAreOnTheirOwnRung) {
	auto signal = TestSupport::TestSignal::New();
	EXPECT_EQ(signal->GetObjectLevel(), Core::ObjectLevel::RuntimeSignal);
	for (uint32_t level : {Core::ObjectLevel::RuntimeSignal, Core::ObjectLevel::CoreObject, Core::ObjectLevel::CoreLinkable,
	                       Core::ObjectLevel::CoreResolverObject})
		EXPECT_TRUE(signal->IsObjectLevel(level)) << level;
	EXPECT_FALSE(signal->IsObjectLevel(Core::ObjectLevel::RuntimePoint));
	EXPECT_EQ(signal->GetTypeInfo(), typeid(Runtime::Signal));
}
