#include "Core/AsyncInterval.h"
#include "Core/SystemTimer.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Spends at least `span` of both wall-clock and processor time.
void BusyFor(std::chrono::milliseconds span) {
	const double cpuUntil = Core::CPUNow() + std::chrono::duration<double>(span).count();
	const auto wallUntil = std::chrono::steady_clock::now() + span;
	while (Core::CPUNow() < cpuUntil || std::chrono::steady_clock::now() < wallUntil) {
	}
}

TEST(SystemTimer, AccumulatesRunningStretches) {
	Core::SystemTimer timer;
	EXPECT_FALSE(timer.Running());
	EXPECT_EQ(timer.ElapsedWallTime(), 0.0);
	EXPECT_EQ(timer.ElapsedCPUTime(), 0.0);
	EXPECT_TRUE(timer == Core::SystemTimer());
	EXPECT_FALSE(timer < Core::SystemTimer());

	timer.Start();
	BusyFor(20ms);
	timer.Pause();
	const double first = timer.ElapsedWallTime();
	EXPECT_GE(first, 0.019);
	EXPECT_GE(timer.ElapsedCPUTime(), 0.019);
	timer.Pause(); // not running: nothing
	std::this_thread::sleep_for(30ms);
	EXPECT_EQ(timer.ElapsedWallTime(), first);
	timer.Resume();
	BusyFor(5ms);
	timer.Start(); // a new stretch: the one before is dropped
	timer.Pause();
	EXPECT_LT(timer.ElapsedWallTime() - first, 0.004);

	// Sums of paused timers are exact.
	Core::SystemTimer sum;
	sum += timer;
	sum += timer;
	EXPECT_DOUBLE_EQ(sum.ElapsedWallTime(), 2 * timer.ElapsedWallTime());
	sum -= timer;
	EXPECT_DOUBLE_EQ(sum.ElapsedCPUTime(), timer.ElapsedCPUTime());
	auto running = Core::SystemTimer();
	running.Start();
	auto total = running + timer;
	EXPECT_FALSE(total.Running());
	EXPECT_TRUE(running.Running());
	EXPECT_GE(total.ElapsedWallTime(), timer.ElapsedWallTime());
	EXPECT_DOUBLE_EQ((timer - timer).ElapsedWallTime(), 0.0);

	EXPECT_TRUE(Core::SystemTimer() < timer);
	EXPECT_FALSE(timer < timer);

	timer.Stop();
	EXPECT_TRUE(timer == Core::SystemTimer());
}

TEST(AsyncInterval, ThreadNames) {
	struct Case {
		std::chrono::milliseconds interval;
		const char* name;
	};
	for (auto c : {Case{1000ms, "Refresh 1s"}, Case{1999ms, "Refresh 1s"}, Case{250ms, "Refresh 250ms"}, Case{0ms, "Refresh "}})
		EXPECT_EQ(Core::AsyncInterval::ThreadName("Refresh", c.interval), c.name);

	std::atomic<bool> named{false};
	std::string seen;
	{
		Core::AsyncInterval interval(
		    "RefreshAvailableSources",
		    [&] {
			    if (named)
				    return;
			    char name[32] = {};
			    pthread_getname_np(pthread_self(), name, sizeof name);
			    seen = name;
			    named = true;
		    },
		    1ms);
		for (int i = 0; i < 2000 && !named; ++i)
			std::this_thread::sleep_for(1ms);
	}
	EXPECT_EQ(seen, "RefreshAvailabl");
}

TEST(AsyncInterval, CallsUntilDestroyedAndSurvivesFailures) {
	testsupport::LogCapture log;
	std::atomic<int> calls{0};
	{
		Core::AsyncInterval never("Never", [&] { ++calls; }, 10s);
	}
	EXPECT_EQ(calls.load(), 0);

	{
		Core::AsyncInterval failing(
		    "Failing",
		    [&] {
			    if (++calls % 2)
				    throw std::runtime_error("boom");
			    throw 1;
		    },
		    0ms);
		while (calls < 4)
			std::this_thread::yield();
	}
	auto lines = log.Tagged("AsyncInterval");
	ASSERT_EQ(lines.size(), static_cast<std::size_t>(calls.load()));
	EXPECT_EQ(lines[0].message, "Failed: boom");
	EXPECT_EQ(lines[1].message, "Failed with an unknown error");
}

} // namespace
