#include "Core/Function.h"
#include "Core/Rollback.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/LogCapture.h"

using Core::Function;
using Core::Rollback;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;

namespace {

TEST(Function, EmptyAndNativeSlots) {
	Function<int(int)> empty;
	EXPECT_FALSE(empty);
	try {
		empty(1);
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Call of empty function");
	}
	Function<int(int)> emptyNative{std::function<int(int)>()};
	EXPECT_TRUE(emptyNative);
	EXPECT_THROW(emptyNative(1), std::bad_function_call);
	auto copy = emptyNative;
	EXPECT_TRUE(copy);

	Function<int(int)> twice = [](int v) { return v * 2; };
	EXPECT_EQ(twice(21), 42);
	Function<int(int)> moved = std::move(twice);
	EXPECT_FALSE(twice);
	EXPECT_EQ(moved(2), 4);
	Function<int(int)> target;
	target = Function<int(int)>([](int v) { return v + 1; });
	EXPECT_EQ(target(1), 2);
}

TEST(Function, NativeFailuresPassThrough) {
	Function<void()> f = [] { throw std::logic_error("native"); };
	EXPECT_THROW(f(), std::logic_error);
}

TEST(Rollback, UnwindingRunsStepsInReverseOrder) {
	std::vector<std::string> ran;
	try {
		Rollback rollback("scheduler start");
		for (const char* step : {"A", "B", "C"})
			rollback.Push(step, [&ran, step] { ran.push_back(step); });
		throw std::runtime_error("start failed");
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "start failed");
	}
	EXPECT_EQ(ran, (std::vector<std::string>{"C", "B", "A"}));
}

TEST(Rollback, CancelDisarmsUntilTheNextPush) {
	std::vector<std::string> ran;
	{
		Rollback rollback("x");
		rollback.Push("A", [&] { ran.push_back("A"); });
		rollback.Cancel();
		rollback.Cancel();
		rollback.Push("D", [&] { ran.push_back("D"); });
	}
	EXPECT_EQ(ran, std::vector<std::string>{"D"});
}

TEST(Rollback, FailingStepsAreLoggedByKind) {
	testsupport::LogCapture log;
	std::vector<std::string> ran;
	{
		Rollback rollback("topology setup");
		rollback.Push("A", [&] { ran.push_back("A"); }, false);
		rollback.Push("stop the never-started part", [] { throw 7; }, false);
		rollback.Push("B", [&] { ran.push_back("B"); });
		rollback.Push("run nothing", Function<void()>());
		rollback.Push("set running back to false", [] { throw std::runtime_error("busy"); });
	}
	// The non-optional failure ends the roll-back: A never runs.
	EXPECT_EQ(ran, std::vector<std::string>{"B"});
	EXPECT_EQ(log.Tagged("Rollback"),
	          (std::vector<Line>{
	              {Level::Warning, "Rollback", "Failed to set running back to false while rolling back topology setup: busy"},
	              {Level::Warning, "Rollback", "Failed to run nothing while rolling back topology setup: Call of empty function"},
	              {Level::Error, "Rollback", "Failed to stop the never-started part while rolling back topology setup"},
	          }));
}

TEST(Rollback, RunReportsCompletionOrTheOptionalFlag) {
	testsupport::LogCapture log;
	Rollback::Step ok("a", [] {});
	Rollback::Step optional("b", [] { throw std::runtime_error("e"); });
	Rollback::Step required("c", [] { throw std::runtime_error("e"); }, false);
	EXPECT_TRUE(ok.Run("d"));
	EXPECT_TRUE(optional.Run("d"));
	EXPECT_FALSE(required.Run("d"));
}

TEST(Rollback, KeepsItsOwnCopiesOfTheTexts) {
	testsupport::LogCapture log;
	{
		std::string description = "source opening";
		std::string what = "close the file";
		auto rollback = std::make_unique<Rollback>(description);
		rollback->Push(what, [] { throw std::runtime_error("gone"); });
		description.assign(100, 'x');
		what.assign(100, 'y');
		rollback.reset();
	}
	ASSERT_EQ(log.Tagged("Rollback").size(), 1u);
	EXPECT_EQ(log.Tagged("Rollback")[0].message, "Failed to close the file while rolling back source opening: gone");
}

} // namespace
