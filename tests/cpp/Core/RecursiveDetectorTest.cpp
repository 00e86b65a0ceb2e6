#include "Core/RecursiveDetector.h"

#include "Core/Logger.h"
#include "Core/Util/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using Core::RecursiveDetector;

namespace {

TEST(RecursiveDetector, ReportsTheOutermostUseOfAKey) {
	int a = 0, b = 0;
	RecursiveDetector outer(&a);
	RecursiveDetector other(&b);
	RecursiveDetector inner(&a);
	EXPECT_TRUE(outer.IsOutermost());
	EXPECT_TRUE(other.IsOutermost());
	EXPECT_FALSE(inner.IsOutermost());
	bool onOtherThread = false;
	std::thread([&] { onOtherThread = RecursiveDetector(&a).IsOutermost(); }).join();
	EXPECT_TRUE(onOtherThread);
}

TEST(RecursiveDetector, RefusesTheHundredAndSecondGuard) {
	std::vector<std::unique_ptr<RecursiveDetector>> guards;
	std::vector<int> keys(102);
	for (int i = 0; i < 101; ++i)
		guards.push_back(std::make_unique<RecursiveDetector>(&keys[i]));
	try {
		RecursiveDetector overflow(&keys[101]);
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Recursive detector stack overflow");
	}
	while (!guards.empty())
		guards.pop_back();
	RecursiveDetector again(&keys[0]);
	EXPECT_TRUE(again.IsOutermost()); // the refused guard left the stack unchanged
}

TEST(RecursiveDetector, OutOfOrderDestructionWarnsOnceAndDisablesTheThread) {
	std::mutex mutex;
	std::vector<std::string> lines;
	auto& logger = Core::Logger::Instance();
	auto handle = logger.AddListener([&](Core::Logger::Level level, std::string_view tag, std::string_view message, auto) {
		std::lock_guard lock(mutex);
		if (tag == "Recursive Detector")
			lines.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(message));
	});
	auto previous = logger.GetOutput();
	logger.SetOutputToNone();
	std::thread([&] {
		int a = 0, b = 0, c = 0;
		auto outer = std::make_unique<RecursiveDetector>(&a);
		auto inner = std::make_unique<RecursiveDetector>(&b);
		outer.reset(); // out of order
		inner.reset();
		RecursiveDetector later(&c);
		EXPECT_FALSE(later.IsOutermost());
	}).join();
	logger.SetOutput(previous);
	logger.RemoveListener(handle);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].rfind("2 Improper usage detected on thread ", 0), 0u) << lines[0];
}

TEST(Thread, NamesAreCutToFifteenCharacters) {
	std::string seen, seenOther;
	std::thread t([&] {
		Core::Util::Thread::SetCurrentThreadName("abcdefghijklmnopqrst");
		char name[32] = {};
		pthread_getname_np(pthread_self(), name, sizeof(name));
		seen = name;
	});
	t.join();
	EXPECT_EQ(seen, "abcdefghijklmno");

	std::mutex gate;
	gate.lock();
	std::thread other([&] { std::lock_guard wait(gate); });
	Core::Util::Thread::SetThreadName(other, "worker");
	char name[32] = {};
	pthread_getname_np(other.native_handle(), name, sizeof(name));
	seenOther = name;
	gate.unlock();
	other.join();
	EXPECT_EQ(seenOther, "worker");
}

} // namespace
