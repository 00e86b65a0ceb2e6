#include "RuntimeTestSupport.h"
#include "support/LogCapture.h"

#include "Runtime/Environment.h"
#include "Runtime/Scheduler.h"
#include "Runtime/Trace.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Runtime::Environment;
using Runtime::Point;
using Runtime::ProcessingFlags;
using TestSupport::TestApplication;
using TestSupport::TestPoint;
using TestSupport::TestTraceable;

namespace {

struct EnvironmentFixture : testing::Test {
	void SetUp() override {
		env->Initialize(app.get(), "E");
		traceable->Initialize(app.get(), "S");
		handle = env->OnPoint().Add([this](const std::shared_ptr<Point>& p) { announced.push_back(p); });
	}

	std::shared_ptr<TestApplication> app = TestApplication::New();
	std::shared_ptr<Environment> env = Environment::New();
	std::shared_ptr<TestTraceable> traceable = TestTraceable::New();
	std::vector<std::shared_ptr<Point>> announced;
	Core::CallbackHandle handle;
};

} // namespace

TEST_F(EnvironmentFixture, PointsOfOneTraceableShareOneTrace) {
	auto first = TestPoint::New(traceable);
	auto second = TestPoint::New(traceable);
	env->SubmitPoint(first.Point());
	env->SubmitPoint(second.Point());
	auto trace = env->GetTrace(traceable);
	ASSERT_NE(trace, nullptr);
	EXPECT_EQ(env->GetTrace(traceable), trace);
	EXPECT_EQ(env->GetTrace(nullptr), nullptr);
	EXPECT_EQ(trace->Count(), 2u);
	EXPECT_EQ(trace->LastPoint(), second.Point());
	EXPECT_EQ(announced, (std::vector<std::shared_ptr<Point>>{first.Point(), second.Point()}));
}

TEST_F(EnvironmentFixture, InhibitedPointsAreAnnouncedButNotTraced) {
	auto point = TestPoint::New(traceable);
	point->SetProcessingFlags(ProcessingFlags::InhibitTraceSubmit);
	env->SubmitPoint(point.Point());
	EXPECT_EQ(env->ResolveTrace(std::shared_ptr<Runtime::Traceable>(traceable)), nullptr);
	EXPECT_EQ(announced.size(), 1u);
	EXPECT_THROW(env->SubmitPoint(nullptr), std::invalid_argument);
}

TEST_F(EnvironmentFixture, StampingFollowsTheScheduler) {
	testsupport::LogCapture log;
	// Without a scheduler the point stays unstamped, quietly.
	auto unstamped = TestPoint::New(traceable);
	env->SubmitPoint(unstamped.Point());
	EXPECT_EQ(unstamped->Timestamp().NanosSince1Jan2007().count(), 0);
	EXPECT_TRUE(log.Lines().empty());

	auto scheduler = TestSupport::TestScheduler::New();
	env->InitializeEnvironment(scheduler.get(), nullptr);
	auto fresh = TestPoint::New(traceable);
	env->SubmitPoint(fresh.Point());
	EXPECT_EQ(fresh->Timestamp(), scheduler->Now());
	EXPECT_TRUE(fresh->IsDoneBeingConsumed() == false);

	auto stamped = TestPoint::New(traceable);
	stamped->TimestampSet(Runtime::Timestamp(std::chrono::nanoseconds(5)));
	env->SubmitPoint(stamped.Point());
	EXPECT_EQ(stamped->Timestamp(), Runtime::Timestamp(std::chrono::nanoseconds(5)));

	// A point nobody consumes any more is not changed; it is still traced and announced.
	auto done = TestPoint::Make(Point::Direction::Receive, {}, traceable);
	auto orphan = TestPoint::Make();
	env->SubmitPoint(done);
	env->SubmitPoint(orphan);
	EXPECT_EQ(done->Timestamp().NanosSince1Jan2007().count(), 0);
	EXPECT_EQ(env->GetTrace(traceable)->LastPoint(), done);
	EXPECT_EQ(announced.size(), 5u);
	auto lines = log.Tagged("Environment");
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0].level, Core::Logger::Level::Warning);
	EXPECT_EQ(lines[0].message, "E is not able to set a timestamp on a submitted point for S  as it is already done being consumed.");
	EXPECT_EQ(lines[1].message, "E is not able to set a timestamp on a submitted point  as it is already done being consumed.");
}

TEST_F(EnvironmentFixture, InnerEnvironmentsKeepTheirPoints) {
	auto inner = Environment::New();
	inner->Initialize(app.get(), "Inner");
	auto component = std::make_shared<TestSupport::TestComponent>();
	env->AddComponent(inner);
	inner->AddComponent(component);
	auto scheduler = TestSupport::TestScheduler::New();
	env->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(component->GetEnvironment(), inner.get());
	inner->SubmitPoint(TestPoint::New(traceable).Point());
	EXPECT_TRUE(announced.empty());
	EXPECT_EQ(env->ResolveTrace(std::shared_ptr<Runtime::Traceable>(traceable)), nullptr);
	env->RemoveComponent(inner);
}

// Submissions on many threads, each thread with its own traceables: no count is lost.
TEST_F(EnvironmentFixture, ConcurrentSubmissionsLoseNoCount) {
	constexpr int kThreads = 8, kTraceables = 4;
	const long iterations = TestSupport::StressIterations(20000);
	handle.reset();
	std::vector<std::vector<std::shared_ptr<TestTraceable>>> traceables(kThreads);
	for (auto& list : traceables)
		for (int i = 0; i < kTraceables; ++i)
			list.push_back(TestTraceable::New());
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t] {
			auto point = TestPoint::Make();
			point->TimestampSet(Runtime::Timestamp(std::chrono::nanoseconds(1)));
			for (long i = 0; i < iterations; ++i) {
				point->SetTraceable(traceables[t][i % kTraceables]);
				env->SubmitPoint(point);
			}
		});
	for (auto& thread : threads)
		thread.join();
	uint64_t total = 0;
	for (auto& list : traceables)
		for (auto& t : list)
			total += env->GetTrace(t)->Count();
	EXPECT_EQ(total, static_cast<uint64_t>(kThreads) * iterations);
}

TEST_F(EnvironmentFixture, StampsWithTheRunningScheduler) {
	auto scheduler = Runtime::Scheduler::New();
	scheduler->Initialize(app.get(), "Scheduler");
	scheduler->Realtime(false);
	scheduler->AddComponent(env);
	scheduler->Start();
	auto point = TestPoint::New(traceable);
	env->SubmitPoint(point.Point());
	EXPECT_GT(point->Timestamp().NanosSince1Jan2007().count(), 0);
	EXPECT_LE(point->Timestamp().NanosSince1Jan2007(), scheduler->Now().NanosSince1Jan2007());
	scheduler->Stop();
}
