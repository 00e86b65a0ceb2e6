// Real-time behaviour against the wall clock. The bounds are generous: the machine may be busy.
#include "Runtime/Scheduler.h"

#include "SchedulerSupport.h"

#include <thread>

using namespace TestSupport;
using Runtime::Scheduler;

namespace {

TEST_F(SchedulerFixture, RealTimeRaisesTheMainCallbackEveryMillisecond) {
	auto raises = CountMainRaises();
	const auto begin = SteadyClock::now();
	scheduler->Start();
	std::this_thread::sleep_for(2s);
	const auto count = raises->load();
	const auto time = scheduler->TimeSinceStart();
	const auto wall = SteadyClock::now() - begin;
	scheduler->Stop();
	if (kSanitized)
		return;
	// Never more raises than milliseconds passed; a loaded machine wakes late and gets fewer.
	EXPECT_GE(count, 1000);
	EXPECT_LE(count, 2000);
	EXPECT_NEAR(Seconds(time), Seconds(wall), 0.05 * Seconds(wall));
}

TEST_F(SchedulerFixture, TimeScaleSpeedsUpTimeAndCallbacks) {
	scheduler->TimeScale(10.0f);
	auto raises = std::make_shared<std::atomic<int64_t>>(0);
	auto handle = scheduler->GetTimingCallback(1000us).Add([raises](Scheduler*) { ++*raises; });
	const auto begin = SteadyClock::now();
	scheduler->Start();
	std::this_thread::sleep_for(1s);
	const auto count = raises->load();
	const auto time = scheduler->TimeSinceStart();
	const auto wall = SteadyClock::now() - begin;
	scheduler->Stop();
	EXPECT_NEAR(Seconds(time), 10 * Seconds(wall), 0.5 * Seconds(wall));
	if (kSanitized)
		return;
	// About ten raises per wall millisecond; every wake-up comes a little late and the lateness
	// carries over, so a busy machine gets fewer.
	const double perMillisecond = double(count) / (Seconds(wall) * 1000);
	EXPECT_GE(perMillisecond, 2.0);
	EXPECT_LE(perMillisecond, 10.5);
}

TEST_F(SchedulerFixture, RealTimeWaitsAreScaledAndNeverEarly) {
	struct Case {
		float scale;
		std::chrono::nanoseconds wait;
		std::chrono::nanoseconds shortest;
	};
	const Case cases[] = {{1.0f, 1500us, 1500us}, {1.0f, 300us, 300us}, {4.0f, 20ms, 5ms}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.scale);
		scheduler->TimeScale(c.scale);
		scheduler->Start();
		std::chrono::nanoseconds took{};
		Run([&](Scheduler& s) {
			const auto begin = SteadyClock::now();
			s.WaitFor(c.wait);
			took = SteadyClock::now() - begin;
		}).get();
		scheduler->Stop();
		EXPECT_GE(took, c.shortest);
		EXPECT_LT(took, c.shortest + 250ms);
	}
}

TEST_F(SchedulerFixture, RestartStartsTimeAfresh) {
	auto raises = CountMainRaises();
	scheduler->Start();
	std::this_thread::sleep_for(300ms);
	scheduler->Stop();
	scheduler->Start();
	const auto afterStart = raises->load();
	std::this_thread::sleep_for(50ms);
	const auto time = scheduler->TimeSinceStart();
	const auto raised = raises->load() - afterStart;
	scheduler->Stop();
	EXPECT_LT(time, 250ms);
	EXPECT_GT(raised, 20);
}

} // namespace
