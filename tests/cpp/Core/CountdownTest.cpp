#include "Core/Countdown.h"

#include <gtest/gtest.h>

#include <thread>

using Core::Countdown;
using namespace std::chrono_literals;

namespace {

TEST(Countdown, CountsDownWhileRunningOnly) {
	Countdown idle;
	EXPECT_FALSE(idle.Running());
	EXPECT_EQ(idle.RemainingTime(), 0);
	EXPECT_TRUE(idle.Expired());

	Countdown paused(5.0, Countdown::ActionOnCreation::Pause);
	std::this_thread::sleep_for(20ms);
	EXPECT_EQ(paused.RemainingTime(), 5.0);

	Countdown running(0.05);
	EXPECT_TRUE(running.Running());
	Countdown copy = running;
	EXPECT_LT(running.RemainingTime(), 0.05);
	EXPECT_FALSE(running.Expired());
	std::this_thread::sleep_for(60ms);
	EXPECT_TRUE(running.Expired());
	EXPECT_TRUE(copy.Expired());
	EXPECT_LT(running.RemainingTime(), -0.005);
}

TEST(Countdown, PauseResumeAndSetRemainingTime) {
	Countdown c(10.0);
	std::this_thread::sleep_for(20ms);
	c.Pause();
	double left = c.RemainingTime();
	EXPECT_LE(left, 9.98);
	std::this_thread::sleep_for(20ms);
	EXPECT_EQ(c.RemainingTime(), left);
	c.Resume();
	std::this_thread::sleep_for(10ms);
	EXPECT_LT(c.RemainingTime(), left);

	c.SetRemainingTime(3.0);
	EXPECT_TRUE(c.Running());
	EXPECT_LE(c.RemainingTime(), 3.0);
	EXPECT_GT(c.RemainingTime(), 2.9);
	c.Pause();
	c.SetRemainingTime(7.0);
	EXPECT_FALSE(c.Running());
	EXPECT_EQ(c.RemainingTime(), 7.0);
}

} // namespace
