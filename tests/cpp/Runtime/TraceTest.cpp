#include "RuntimeTestSupport.h"

#include "Core/Resolver.h"
#include "Runtime/Environment.h"
#include "Runtime/PointCache.h"
#include "Runtime/Scheduler.h"
#include "Runtime/Trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Runtime::Point;
using Runtime::Trace;
using Runtime::Value;
using TestSupport::Bytes;
using TestSupport::TestPoint;
using TestSupport::TestTraceable;
using Direction = Trace::Statistics::ChangeTime::Direction;

namespace {

std::shared_ptr<Point> WithPayload(Value payload) {
	auto point = TestPoint::Make();
	point->payload = std::move(payload);
	return point;
}

std::vector<Direction> Directions(const Trace::Statistics& s) {
	std::vector<Direction> out;
	for (auto& entry : s.PayloadChangeTimes)
		out.push_back(entry.ChangeDirection);
	return out;
}

} // namespace

TEST(TraceStatisticsTest, ByteChangesAreTimedWithTheirDirection) {
	Trace::Statistics s;
	s.PushPoint(WithPayload(Bytes({1, 2, 3})));
	EXPECT_EQ(s.Count, 1u);
	EXPECT_TRUE(s.Present);
	EXPECT_EQ(s.BeforeLastPoint, nullptr);
	EXPECT_EQ(Directions(s), (std::vector<Direction>{Direction::NONE, Direction::NONE, Direction::NONE}));
	EXPECT_EQ(s.PayloadChangeTimes[0].LastTime, std::chrono::system_clock::time_point());
	const auto firstPush = s.CountChangeTime.LastTime;

	auto second = WithPayload(Bytes({1, 5, 0}));
	s.PushPoint(second);
	EXPECT_EQ(Directions(s), (std::vector<Direction>{Direction::NONE, Direction::Up, Direction::Down}));
	EXPECT_EQ(s.PayloadChangeTimes[0].LastTime, std::chrono::system_clock::time_point());
	EXPECT_EQ(s.CountChangeTime.BeforeLastTime, firstPush);
	EXPECT_EQ(s.LastPoint, second);
	EXPECT_EQ(s.Count, 2u);

	struct Case {
		uint8_t from, to;
		Direction expected;
	} cases[] = {{250, 3, Direction::Up}, {3, 250, Direction::Down}, {232, 3, Direction::Down}, {250, 23, Direction::Down}};
	for (const auto& c : cases) {
		Trace::Statistics wrap;
		wrap.PushPoint(WithPayload(Bytes({c.from})));
		wrap.PushPoint(WithPayload(Bytes({c.to})));
		EXPECT_EQ(Directions(wrap), std::vector<Direction>{c.expected}) << int(c.from) << " -> " << int(c.to);
	}

	std::vector<uint8_t> thirty(30, 7);
	s.PushPoint(WithPayload(Value(Core::BytesView::Owning(thirty))));
	EXPECT_EQ(s.PayloadChangeTimes.size(), 20u);
	s.PushPoint(WithPayload(Bytes({7, 7})));
	EXPECT_EQ(s.PayloadChangeTimes.size(), 2u);

	s.Reset();
	EXPECT_EQ(s.Count, 0u);
	EXPECT_FALSE(s.Present);
	EXPECT_EQ(s.LastPoint, nullptr);
	s.PushPoint(WithPayload(Bytes({1})));
	EXPECT_EQ(s.Count, 1u);
	EXPECT_EQ(Directions(s), std::vector<Direction>{Direction::NONE});
	EXPECT_THROW(s.PushPoint(nullptr), std::runtime_error);
	EXPECT_EQ(s.Count, 1u);
}

TEST(TraceStatisticsTest, OtherPayloadsRecordOneChange) {
	struct Case {
		Value first, second;
		std::vector<Direction> expected;
	} cases[] = {
	    {Core::Numeric(int64_t(5)), Core::Numeric(int64_t(7)), {Direction::Up}},
	    {Core::Numeric(int64_t(7)), Core::Numeric(int64_t(5)), {Direction::Down}},
	    {Core::Numeric(uint64_t(7)), Core::Numeric(uint64_t(5)), {Direction::Down}},
	    {Value("text"), Core::Numeric(int64_t(5)), {Direction::NONE}},
	    {Core::Numeric(int64_t(5)), Core::Numeric(int64_t(5)), {}},
	    {Value(), Value(), {}},
	};
	for (const auto& c : cases) {
		Trace::Statistics s;
		s.PushPoint(WithPayload(c.first));
		s.PayloadChangeTimes.clear();
		s.PushPoint(WithPayload(c.second));
		EXPECT_EQ(Directions(s), c.expected);
	}
}

TEST(TraceTest, SubmitRaisesOnPointAndSetsTheEvent) {
	auto traceable = TestTraceable::New();
	auto trace = std::make_shared<Trace>(nullptr, nullptr, traceable);
	uint64_t seen = 0;
	auto handle = trace->OnPoint().Add([&](const std::shared_ptr<Point>&, const Trace::Statistics& s) { seen = s.Count; });
	EXPECT_EQ(trace->Read(), nullptr);
	auto point = TestPoint::Make();
	trace->SubmitPoint(point);
	EXPECT_EQ(seen, 1u);
	EXPECT_TRUE(trace->NewPointEvent().WaitFor(0));
	EXPECT_FALSE(trace->NewPointEvent().WaitFor(0));
	EXPECT_EQ(trace->Read(), point);
	EXPECT_TRUE(trace->Present());
	trace->SetNotPresent();
	EXPECT_FALSE(trace->Present());
	EXPECT_EQ(trace->Count(), 1u);
	EXPECT_EQ(trace->Traceable(), traceable);

	traceable.reset();
	EXPECT_EQ(trace->Traceable(), nullptr);
	EXPECT_THROW(trace->Read(), Core::Resolver::ObjectDestroyedException);
	EXPECT_EQ(trace->LastPoint(), point);
}

// Handlers run after the trace's lock is released: they may read the trace, and a reader on
// another thread is never held up by a handler that waits.
TEST(TraceTest, HandlersMayReadTheTrace) {
	auto trace = std::make_shared<Trace>(nullptr, nullptr, TestTraceable::New());
	std::vector<std::pair<uint64_t, uint64_t>> seen;
	auto handle = trace->OnPoint().Add([&](const std::shared_ptr<Point>& p, const Trace::Statistics& s) {
		seen.emplace_back(s.Count, trace->Count());
		EXPECT_EQ(trace->LastPoint(), p);
		EXPECT_EQ(s.LastPoint, p);
	});
	trace->SubmitPoint(TestPoint::Make());
	trace->SubmitPoint(TestPoint::Make());
	EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 1}, {2, 2}}));
}

TEST(TraceTest, SynchronousReadThroughTheEnvironment) {
	auto scheduler = TestSupport::TestScheduler::New();
	auto env = Runtime::Environment::New();
	env->InitializeEnvironment(scheduler.get(), nullptr);
	auto traceable = TestTraceable::New();
	traceable->method = Runtime::Traceable::UpdateMethods::SynchronousRead;
	int reads = 0;
	traceable->read = [&](Runtime::Scheduler* s, Runtime::Environment* e) -> Point::Consuming<Point> {
		EXPECT_EQ(s, scheduler.get());
		EXPECT_EQ(e, env.get());
		++reads;
		return TestPoint::New(traceable);
	};
	auto trace = env->GetTrace(traceable);
	auto point = trace->Read();
	ASSERT_NE(point, nullptr);
	EXPECT_EQ(reads, 1);
	// The read point went through the environment: stamped and traced.
	EXPECT_EQ(trace->Count(), 1u);
	EXPECT_EQ(point->Timestamp(), scheduler->Now());

	struct Case {
		Runtime::Environment* env;
		Runtime::Scheduler* scheduler;
		bool withRead;
		const char* text;
	} cases[] = {{env.get(), nullptr, true, "SynchronousRead Trace has no Scheduler"},
	             {nullptr, scheduler.get(), true, "SynchronousRead Trace has no Environment"},
	             {env.get(), scheduler.get(), false, "SynchronousRead Trace has no Read function"}};
	for (const auto& c : cases) {
		Trace broken(c.env, c.scheduler, traceable, c.withRead ? traceable->read : Runtime::Traceable::ReadFunctionType());
		try {
			broken.Read();
			ADD_FAILURE() << c.text;
		} catch (const std::runtime_error& e) {
			EXPECT_STREQ(e.what(), c.text);
		}
	}

	// A trace that outlives its environment fails cleanly.
	env.reset();
	EXPECT_THROW(trace->Read(), Core::Resolver::ObjectDestroyedException);
	EXPECT_EQ(reads, 1);
}

TEST(TracerTest, OneTracePerTraceable) {
	Runtime::Tracer tracer;
	auto traceable = TestTraceable::New();
	EXPECT_EQ(tracer.ResolveTrace(traceable), nullptr);
	EXPECT_EQ(tracer.ResolveOrNewTrace(std::shared_ptr<Runtime::Traceable>(), nullptr, nullptr), nullptr);

	std::vector<std::shared_ptr<Trace>> got(8);
	std::vector<std::thread> threads;
	for (std::size_t i = 0; i < got.size(); ++i)
		threads.emplace_back([&, i] { got[i] = tracer.ResolveOrNewTrace(traceable, nullptr, nullptr); });
	for (auto& t : threads)
		t.join();
	for (auto& trace : got)
		EXPECT_EQ(trace, got[0]);
	auto point = TestPoint::Make(Point::Direction::Receive, {}, traceable);
	EXPECT_EQ(tracer.ResolveTrace(std::shared_ptr<Point>(point)), got[0]);
	EXPECT_EQ(tracer.ResolveTrace(std::shared_ptr<Point>(TestPoint::Make())), nullptr);

	auto expectError = [&](const std::shared_ptr<Trace>& trace, const char* text) {
		try {
			tracer.AddTrace(trace);
			ADD_FAILURE() << text;
		} catch (const std::runtime_error& e) {
			EXPECT_STREQ(e.what(), text);
		}
	};
	expectError(nullptr, "Invalid Trace");
	expectError(std::make_shared<Trace>(nullptr, nullptr, traceable), "Duplicate Trace");
	EXPECT_EQ(tracer.ResolveTrace(traceable), got[0]);
	{
		auto gone = TestTraceable::New();
		auto orphan = std::make_shared<Trace>(nullptr, nullptr, gone);
		gone.reset();
		expectError(orphan, "Invalid Traceable");
	}

	// A dead traceable's entry never matches a new traceable.
	auto shortLived = TestTraceable::New();
	auto oldTrace = tracer.ResolveOrNewTrace(shortLived, nullptr, nullptr);
	shortLived.reset();
	auto newcomer = TestTraceable::New();
	EXPECT_NE(tracer.ResolveOrNewTrace(newcomer, nullptr, nullptr), oldTrace);

	tracer.ClearTraces();
	EXPECT_EQ(tracer.ResolveTrace(traceable), nullptr);
	tracer.AddTrace(got[0]);
	EXPECT_EQ(tracer.ResolveTrace(traceable), got[0]);
}

// Each thread remembers the traces it found; what it remembers never answers for another
// registry or another traceable made where the first one was.
TEST(TracerTest, RememberedTracesStayWithTheirRegistryAndTraceable) {
	auto traceable = TestTraceable::New();
	std::shared_ptr<Trace> first;
	{
		Runtime::Tracer tracer;
		first = tracer.ResolveOrNewTrace(traceable, nullptr, nullptr);
		EXPECT_EQ(tracer.ResolveTrace(traceable), first);
	}
	{
		Runtime::Tracer tracer; // most likely where the first one was
		EXPECT_EQ(tracer.ResolveTrace(traceable), nullptr);
	}

	Runtime::Tracer tracer;
	// Its own control block: the object's memory is free for the next one as soon as it dies.
	std::shared_ptr<Runtime::Traceable> shortLived(new Runtime::GenericTraceable);
	auto oldTrace = tracer.ResolveOrNewTrace(shortLived, nullptr, nullptr);
	EXPECT_EQ(tracer.ResolveTrace(shortLived), oldTrace);
	shortLived.reset();
	std::shared_ptr<Runtime::Traceable> newcomer(new Runtime::GenericTraceable);
	EXPECT_EQ(tracer.ResolveTrace(newcomer), nullptr);
	auto newTrace = tracer.ResolveOrNewTrace(newcomer, nullptr, nullptr);
	EXPECT_NE(newTrace, oldTrace);
	EXPECT_EQ(tracer.ResolveTrace(newcomer), newTrace);
}

TEST(PointCacheTest, KeepsTheLatestPointsOldestFirst) {
	Runtime::Environment::OnPointCallback callback;
	auto small = std::make_shared<Runtime::PointCache>(callback, 3);
	auto large = std::make_shared<Runtime::PointCache>(callback);
	EXPECT_EQ(large->MaximumSize(), 1000u);
	std::vector<std::shared_ptr<Point>> points;
	for (int i = 0; i < 5; ++i) {
		points.push_back(TestPoint::Make());
		callback(points.back());
	}
	EXPECT_EQ(small->PullLatestValues(), (std::vector<std::shared_ptr<Point>>{points[2], points[3], points[4]}));
	EXPECT_TRUE(small->PullLatestValues().empty());
	EXPECT_EQ(large->PullLatestValues(), points);
	callback(points[0]);
	EXPECT_EQ(small->PullLatestValues(), std::vector<std::shared_ptr<Point>>{points[0]});

	small.reset();
	EXPECT_NO_THROW(callback(points[1]));
	EXPECT_EQ(callback.Count(), 1u);
	EXPECT_THROW(Runtime::PointCache(callback, 0), std::invalid_argument);

	auto trace = std::make_shared<Trace>(nullptr, nullptr, TestTraceable::New());
	Runtime::PointCache traced(trace->OnPoint(), 2);
	trace->SubmitPoint(points[0]);
	EXPECT_EQ(traced.PullLatestValues(), std::vector<std::shared_ptr<Point>>{points[0]});
}
