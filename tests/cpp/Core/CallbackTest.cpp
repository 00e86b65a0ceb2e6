#include "Core/Callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

using Core::Callback;
using Core::CallbackHandle;
using Level = Core::Logger::Level;

namespace {

TEST(Callback, RunsHandlersInOrderAndLogsStandardFailures) {
	testsupport::LogCapture log;
	Callback<void(int)> cb;
	std::vector<std::string> calls;
	auto h1 = cb.Add([&](int v) { calls.push_back("a" + std::to_string(v)); });
	auto h2 = cb.Add([&](int) {
		calls.push_back("b");
		throw std::runtime_error("x");
	});
	auto h3 = cb.Add([&](int v) { calls.push_back("c" + std::to_string(v)); });
	cb(7);
	EXPECT_EQ(calls, (std::vector<std::string>{"a7", "b", "c7"}));
	EXPECT_EQ(log.Tagged("Callback"), (std::vector<testsupport::LogCapture::Line>{{Level::Error, "Callback", "Callback failed: x"}}));
}

TEST(Callback, ForeignExceptionStopsTheRaiseAndLeavesTheCallbackUsable) {
	Callback<void()> cb;
	int later = 0;
	bool doThrow = true;
	auto h1 = cb.Add([&] {
		if (doThrow)
			throw 42;
	});
	auto h2 = cb.Add([&] { ++later; });
	EXPECT_THROW(cb(), int);
	EXPECT_EQ(later, 0);
	doThrow = false;
	cb();
	EXPECT_EQ(later, 1);
}

TEST(Callback, DroppedHandleSilencesAndIsPrunedByTheOutermostRaise) {
	Callback<void()> cb;
	int calls = 0;
	auto kept = cb.Add([&] { ++calls; });
	cb.Add([&] { calls += 100; }).reset();
	EXPECT_EQ(cb.Count(), 2u);
	cb();
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(cb.Count(), 1u);
}

TEST(Callback, NestedRaisePrunesOnlyWhenTheOuterRaiseEnds) {
	Callback<void()> cb;
	int depth = 0;
	std::vector<size_t> countsSeenInside;
	CallbackHandle victim = cb.Add([] {});
	auto h = cb.Add([&] {
		if (depth++ == 0) {
			victim.reset();
			cb();
			countsSeenInside.push_back(cb.Count());
		}
	});
	cb();
	EXPECT_EQ(countsSeenInside, std::vector<size_t>{2});
	EXPECT_EQ(cb.Count(), 1u);
}

TEST(Callback, HandlersMayAddAndRemoveHandlersDuringARaise) {
	Callback<void()> cb;
	std::vector<std::string> calls;
	CallbackHandle self, added;
	self = cb.Add([&] {
		calls.push_back("once");
		self.reset(); // removes itself while running
		added = cb.Add([&] { calls.push_back("added"); });
	});
	cb();
	EXPECT_EQ(calls, std::vector<std::string>{"once"});
	cb();
	EXPECT_EQ(calls, (std::vector<std::string>{"once", "added"}));
	EXPECT_EQ(cb.Count(), 1u);
}

TEST(Callback, ArgumentsByValueReachEveryHandlerAndReferencesAreShared) {
	Callback<void(std::shared_ptr<int>, std::shared_ptr<int>&)> cb;
	std::vector<int> seen;
	auto steal = cb.Add([&](std::shared_ptr<int> byValue, std::shared_ptr<int>& byRef) {
		seen.push_back(byValue ? *byValue : -1);
		byRef = std::make_shared<int>(*byRef + 1);
	});
	auto second = cb.Add([&](std::shared_ptr<int> byValue, std::shared_ptr<int>& byRef) {
		seen.push_back(byValue ? *byValue : -1);
		seen.push_back(*byRef);
	});
	auto option = std::make_shared<int>(10);
	cb(std::make_shared<int>(5), option);
	EXPECT_EQ(seen, (std::vector<int>{5, 5, 11}));
	EXPECT_EQ(*option, 11);
}

TEST(Callback, OwnerReleasesAllItsHandlersAtOnceAndCopiesShareHandlers) {
	Callback<void()> a;
	Callback<void(int)> b;
	std::vector<std::string> calls;
	auto other = a.Add([&] { calls.push_back("other"); });
	{
		Core::CallbackOwner owner;
		owner.Register(a, [&] { calls.push_back("owned-a"); });
		owner.Register(b, [&](int) { calls.push_back("owned-b"); });
		a();
		b(1);
		owner.ReleaseCallbacks();
		a();
		b(1);
	}
	EXPECT_EQ(calls, (std::vector<std::string>{"other", "owned-a", "owned-b", "other"}));
	Callback<void()> copy = a;
	auto viaCopy = copy.Add([&] { calls.push_back("copy"); });
	calls.clear();
	a();
	EXPECT_EQ(calls, (std::vector<std::string>{"other", "copy"}));
}

TEST(Callback, ACallbackDestroyedByItsOwnHandlerFinishesTheRaise) {
	auto cb = std::make_unique<Callback<void()>>();
	int after = 0;
	auto h1 = cb->Add([&] { cb.reset(); });
	auto h2 = cb->Add([&] { ++after; });
	(*cb)();
	EXPECT_EQ(cb, nullptr);
	EXPECT_EQ(after, 1);
}

TEST(Callback, ResultsOfHandlersAreDiscardedAndCanBeWalked) {
	Callback<int(int)> cb;
	auto h1 = cb.Add([](int v) { return v + 1; });
	auto h2 = cb.Add([](int v) { return v * 2; });
	cb(3);
	std::vector<int> results;
	cb.ForEachNative([&](const std::function<int(int)>& f) { results.push_back(f(3)); });
	EXPECT_EQ(results, (std::vector<int>{4, 6}));
}

TEST(Callback, DeepRecursionFailsBeforeAnyHandlerRuns) {
	Callback<void()> cb;
	int calls = 0;
	auto h = cb.Add([&] { ++calls; });
	std::vector<std::unique_ptr<Core::RecursiveDetector>> guards;
	static char keys[101];
	for (auto& k : keys)
		guards.push_back(std::make_unique<Core::RecursiveDetector>(&k));
	EXPECT_THROW(cb(), std::runtime_error);
	EXPECT_EQ(calls, 0);
	while (!guards.empty())
		guards.pop_back();
}

// Raising threads and registering threads run together; no handler runs after its handle is
// gone except for the raise that had already taken it.
TEST(Callback, ConcurrentRaisesAndRegistrations) {
	Callback<void(int)> cb;
	std::atomic<long> sum{0};
	auto base = cb.Add([&](int v) { sum += v; });
	std::atomic<bool> stop{false};
	std::vector<std::thread> raisers;
	for (int t = 0; t < 3; ++t)
		raisers.emplace_back([&] {
			for (int i = 0; i < 20000; ++i)
				cb(1);
		});
	std::thread churn([&] {
		while (!stop) {
			auto h = cb.Add([](int) {});
			(void)cb.Count();
		}
	});
	for (auto& t : raisers)
		t.join();
	stop = true;
	churn.join();
	EXPECT_EQ(sum.load(), 60000);
	cb(0);
	EXPECT_EQ(cb.Count(), 1u);
}

} // namespace
