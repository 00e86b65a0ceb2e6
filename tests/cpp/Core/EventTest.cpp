#include "Core/Event.h"

#include "TestEnvironmentProvider.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

using Core::Event;
using namespace std::chrono_literals;

namespace {

TEST(Event, AutoResetSetTwiceReleasesOneWait) {
	Event e;
	e.Set();
	e.Set();
	EXPECT_TRUE(e.WaitFor(1000));
	EXPECT_FALSE(e.WaitFor(30));
}

TEST(Event, PollingFollowsTheResetRules) {
	Event automatic;
	EXPECT_FALSE(automatic.IsSet()); // new events are auto-reset and clear
	automatic.Set();
	EXPECT_TRUE(automatic.IsSet());
	EXPECT_FALSE(automatic.Check());

	Event manual(true, true);
	EXPECT_TRUE(manual.IsSet());
	EXPECT_TRUE(manual.Check());
	EXPECT_TRUE(manual.WaitFor(10));
	manual.Reset();
	EXPECT_FALSE(manual.IsSet());
}

TEST(Event, TimedWaitTimesOutAfterTheTimeout) {
	Event e;
	auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(e.WaitFor(150));
	auto elapsed = std::chrono::steady_clock::now() - start;
	EXPECT_GE(elapsed, 150ms);
	EXPECT_LT(elapsed, 2s);
}

TEST(Event, DeadlineWaitEndsAtTheDeadlineAndNotBefore) {
	Event first, second;
	Event* events[] = {&first, &second};
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(Event::WaitForMultipleUntil(events, 2, start + 1500us), -1);
	EXPECT_GE(std::chrono::steady_clock::now() - start, 1500us);
	EXPECT_EQ(Event::WaitForMultipleUntil(events, 2, start), -1);
	second.Set();
	EXPECT_EQ(Event::WaitForMultipleUntil(events, 2, std::chrono::steady_clock::time_point::max()), 1);
	std::thread setter([&] {
		std::this_thread::sleep_for(20ms);
		first.Set();
	});
	EXPECT_EQ(Event::WaitForMultipleUntil(events, 2, std::chrono::steady_clock::now() + 10s), 0);
	setter.join();
}

TEST(Event, OnlyWaitsThatCanBlockEnterABlockingSection) {
	TestSupport::CountingProvider provider;
	Event e(true);
	EXPECT_FALSE(e.WaitFor(0));
	Event* list[] = {&e};
	EXPECT_EQ(Event::CheckMultiple(list, 1), -1);
	EXPECT_EQ(provider.enters, 0);

	EXPECT_FALSE(e.WaitFor(5));
	EXPECT_EQ(Event::WaitForMultiple(list, 1, 5), -1);
	e.Set();
	e.Wait();
	EXPECT_EQ(provider.enters, 3);
	EXPECT_EQ(provider.leaves, 3);
}

TEST(Event, BlockedWaitIsInsideABlockingSection) {
	TestSupport::CountingProvider provider;
	Event e;
	std::thread waiter([&] { e.Wait(); });
	while (provider.depth.load() != 1)
		std::this_thread::yield();
	e.Set();
	waiter.join();
	EXPECT_EQ(provider.depth, 0);
	EXPECT_EQ(provider.leaves, 1);
}

TEST(Event, WaitForMultipleReturnsTheLowestSetIndexAndConsumesOnlyIt) {
	std::deque<Event> events(64);
	std::vector<Event*> list;
	for (auto& e : events)
		list.push_back(&e);
	events[40].Set();
	events[7].Set();
	EXPECT_EQ(Event::WaitForMultiple(list.data(), 64, 1000), 7);
	EXPECT_FALSE(events[7].IsSet());
	EXPECT_TRUE(events[40].IsSet());
	EXPECT_EQ(Event::CheckMultiple(list.data(), 64), -1);

	Event extra;
	list.push_back(&extra);
	try {
		Event::WaitForMultiple(list.data(), 65, 0);
		FAIL() << "65 events accepted";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Invalid number of events to wait for");
	}
}

TEST(Event, FinishedMultipleWaitDoesNotTakeLaterSignals) {
	Event first, second;
	Event* list[] = {&first, &second};
	std::thread setter([&] {
		std::this_thread::sleep_for(20ms);
		first.Set();
	});
	EXPECT_EQ(Event::WaitForMultiple(list, 2, 5000), 0);
	setter.join();
	second.Set(); // the finished wait is still registered with this event
	EXPECT_TRUE(second.IsSet());
}

TEST(Event, AutoResetSignalGoesToTheWaitingMultipleWait) {
	Event idle, target;
	Event* list[] = {&idle, &target};
	std::atomic<int> result{-2};
	std::thread waiter([&] { result = Event::WaitForMultiple(list, 2, 5000); });
	std::this_thread::sleep_for(30ms);
	target.Set();
	waiter.join();
	EXPECT_EQ(result, 1);
	EXPECT_FALSE(target.IsSet()); // consumed by the wait
}

TEST(Event, ManualSetReleasesEveryKindOfWaitUntilReset) {
	Event manual(true), other;
	Event* list[] = {&other, &manual};
	std::atomic<int> single{0}, multiple{-2};
	std::thread a([&] { single = manual.WaitFor(5000) ? 1 : -1; });
	std::thread b([&] { multiple = Event::WaitForMultiple(list, 2, 5000); });
	std::this_thread::sleep_for(30ms);
	manual.Set();
	a.join();
	b.join();
	EXPECT_EQ(single, 1);
	EXPECT_EQ(multiple, 1);
	EXPECT_TRUE(manual.WaitFor(1));
	manual.Reset();
	EXPECT_FALSE(manual.WaitFor(1));
}

TEST(Event, MovedEventTakesTheRecord) {
	Event a(true, true);
	Event b(std::move(a));
	EXPECT_TRUE(b.IsSet());
	EXPECT_THROW(a.Set(), std::logic_error);
}

// Three producer/consumer pairs hand signals over auto-reset events while two threads toggle a
// manual-reset event that two consumers also wait for. A signal that is consumed without being
// reported leaves its producer waiting for an acknowledgement that never comes.
TEST(Event, StressLosesNoWakeUp) {
	constexpr int kPairs = 3;
	constexpr int kRounds = 4000;
	Event noise(true);
	std::array<Event, kPairs> signal, ack;
	std::atomic<bool> stop{false}, lost{false};
	std::vector<std::thread> threads;

	for (int p = 0; p < kPairs; ++p) {
		threads.emplace_back([&, p] {
			for (int i = 0; i < kRounds && !lost; ++i) {
				signal[p].Set();
				if (!ack[p].WaitFor(5000))
					lost = true;
			}
		});
		threads.emplace_back([&, p] {
			Event* list[] = {&signal[p], &noise};
			for (int i = 0; i < kRounds && !lost;) {
				bool got = p == 0 ? signal[p].WaitFor(100) : Event::WaitForMultiple(list, 2, 100) == 0;
				if (got) {
					++i;
					ack[p].Set();
				}
			}
		});
	}
	for (int n = 0; n < 2; ++n)
		threads.emplace_back([&] {
			while (!stop) {
				noise.Set();
				noise.Reset();
			}
		});
	for (int i = 0; i < 2 * kPairs; ++i)
		threads[i].join();
	stop = true;
	for (size_t i = 2 * kPairs; i < threads.size(); ++i)
		threads[i].join();
	EXPECT_FALSE(lost);
}

} // namespace
