#include "Core/Logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include <unistd.h>

using Core::Log;
using Core::Logger;
using Level = Core::Logger::Level;

namespace {

std::string ReadFile(const std::filesystem::path& p) {
	std::ifstream in(p);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

struct Captured {
	Level level;
	std::string tag, message;
	std::optional<double> time;
};

// Sends the logger's output to a fresh file and records what listeners see; restores the
// defaults afterwards.
class LoggerTest : public ::testing::Test {
protected:
	void SetUp() override {
		path = std::filesystem::temp_directory_path() /
		       ("tarqo_logger_" + std::to_string(::getpid()) + "_" +
		        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
		Logger::Instance().SetOutputToFile(path.string());
		handle = Logger::Instance().AddListener(
		    [this](Level l, std::string_view t, std::string_view m, std::optional<double> tm) {
			    seen.push_back({l, std::string(t), std::string(m), tm});
		    });
	}
	void TearDown() override {
		Logger::Instance().RemoveListener(handle);
		Logger::Instance().SetOutputToStdout();
		Logger::Instance().FilterLevel(Level::Output);
		std::filesystem::remove(path);
	}
	std::string Output() { return ReadFile(path); }

	std::filesystem::path path;
	Logger::ListenerHandle handle{};
	std::vector<Captured> seen;
};

TEST_F(LoggerTest, WritesPrefixedLinesWithAndWithoutTime) {
	Log("ModuleManager", 1.5).e() << "Error creating X";
	Log("ModuleManager").e("Error creating X");
	Log("IO").w() << "disk " << 42;
	EXPECT_EQ(Output(), "E: {1.500000} [ModuleManager] Error creating X\n"
	                    "E: [ModuleManager] Error creating X\n"
	                    "W: [IO] disk 42\n");
	ASSERT_EQ(seen.size(), 3u);
	EXPECT_EQ(seen[0].level, Level::Error);
	EXPECT_EQ(seen[0].tag, "ModuleManager");
	EXPECT_EQ(seen[0].message, "Error creating X");
	EXPECT_EQ(seen[0].time, 1.5);
	EXPECT_FALSE(seen[1].time.has_value());
}

TEST_F(LoggerTest, FilterLevelDropsLinesBeforeListenersAndOutput) {
	Log("T").d("debug");
	Log("T").v("verbose");
	Log("T").o("output");
	Log("T").w("warning");
	Log("T").e("error");
	EXPECT_EQ(Output(), "O: [T] output\nW: [T] warning\nE: [T] error\n");
	EXPECT_EQ(seen.size(), 3u);

	Logger::Instance().FilterLevel(Level::Verbose);
	Log("T").v("now visible");
	Logger::Instance().FilterLevel(Level::Error);
	Log("T").w("hidden");
	// NONE passes every filter and prints with '?'.
	Logger::Instance().Print(Level::NONE, "T", "none");
	EXPECT_EQ(Output(), "O: [T] output\nW: [T] warning\nE: [T] error\nV: [T] now visible\n?: [T] none\n");
}

TEST_F(LoggerTest, ItemWithoutLevelWritesNothingAndMovedItemWritesOnce) {
	{ Log unused("T"); }
	{
		Log a("T");
		a.o() << "once";
		Log b(std::move(a));
	}
	EXPECT_EQ(Output(), "O: [T] once\n");
	// The last selector decides the level.
	{
		Log c("T");
		c.e() << "x";
		c.d();
	}
	EXPECT_EQ(Output(), "O: [T] once\n");
}

TEST_F(LoggerTest, OutputNoneStillFeedsListeners) {
	Logger::Instance().SetOutputToNone();
	EXPECT_EQ(Logger::Instance().GetOutput(), Logger::Output::NONE);
	Log("T").o("quiet");
	EXPECT_EQ(seen.size(), 1u);
	EXPECT_EQ(Output(), "");
}

TEST_F(LoggerTest, SwitchingFilesClosesAndTruncates) {
	Log("T").o("first");
	Logger::Instance().SetOutputToStdout();
	EXPECT_EQ(Output(), "O: [T] first\n");
	Logger::Instance().SetOutputToFile(path.string());
	EXPECT_EQ(Output(), "");
	EXPECT_THROW(Logger::Instance().SetOutputToFile("/nonexistent-dir/x.log"), std::runtime_error);
	try {
		Logger::Instance().SetOutputToFile("/nonexistent-dir/x.log");
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Cannot open /nonexistent-dir/x.log");
	}
	EXPECT_EQ(Logger::Instance().GetOutput(), Logger::Output::File);
	EXPECT_THROW(Logger::Instance().SetOutput(Logger::Output::File), std::bad_optional_access);
	EXPECT_EQ(Logger::Instance().GetOutput(), Logger::Output::File);
	Log("T").o("second");
	EXPECT_EQ(Output(), "O: [T] second\n");
}

TEST_F(LoggerTest, ThrowingListenerDoesNotEscapeOrSilenceTheLine) {
	auto bad = Logger::Instance().AddListener([](Level, std::string_view, std::string_view, std::optional<double>) {
		throw std::runtime_error("listener broke");
	});
	auto after = 0;
	auto late = Logger::Instance().AddListener(
	    [&](Level, std::string_view, std::string_view, std::optional<double>) { ++after; });
	EXPECT_NO_THROW(Log("T").e("still written"));
	Logger::Instance().RemoveListener(bad);
	Logger::Instance().RemoveListener(late);
	Logger::Instance().RemoveListener(late); // unknown handle: nothing happens
	EXPECT_EQ(Output(), "E: [T] still written\n");
	EXPECT_EQ(after, 1);
	EXPECT_EQ(seen.size(), 1u);
}

TEST(LoggerPrefix, LettersBothWays) {
	EXPECT_EQ(Logger::LevelPrefix(Level::Error), 'E');
	EXPECT_EQ(Logger::LevelPrefix(Level::Verbose), 'V');
	EXPECT_EQ(Logger::LevelPrefix(Level::NONE), '?');
	EXPECT_EQ(Logger::LevelPrefix(static_cast<Level>(6)), '?');
	EXPECT_EQ(Logger::LevelFromPrefix('W'), Level::Warning);
	EXPECT_EQ(Logger::LevelFromPrefix('?'), Level::NONE);
	EXPECT_EQ(Logger::LevelFromPrefix('X'), std::nullopt);
}

struct ParseCase {
	const char* input;
	Level level;
	std::optional<double> time;
	const char* tag;
	const char* message;
};

TEST(LoggerLine, FromPrefixedString) {
	const ParseCase cases[] = {
	    {"hi", Level::NONE, std::nullopt, "", "hi"},
	    {"W: [IO] disk full", Level::Warning, std::nullopt, "IO", "disk full"},
	    {"D: {abc} [T] x", Level::Debug, std::nullopt, "T", "x"},
	    {"Q: [T] x", Level::NONE, std::nullopt, "", "Q: [T] x"},
	    {"E: {1.500000} [ModuleManager] Error creating X", Level::Error, 1.5, "ModuleManager", "Error creating X"},
	    {"?: [T] none", Level::NONE, std::nullopt, "T", "none"},
	    {"O: plain text", Level::Output, std::nullopt, "", "plain text"},
	    // A missing character after '}' or ']' removes nothing more (no exception).
	    {"E: [T]", Level::Error, std::nullopt, "T", ""},
	    {"E: {2}", Level::Error, 2.0, "", ""},
	    {"E: {  3.25xyz} [A] m", Level::Error, 3.25, "A", "m"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.input);
		Logger::Line line;
		ASSERT_NO_THROW(line = Logger::Line::FromPrefixedString(c.input));
		EXPECT_EQ(line.level, c.level);
		EXPECT_EQ(line.time, c.time);
		EXPECT_EQ(line.tag, c.tag);
		EXPECT_EQ(line.message, c.message);
	}
}

// Any bytes parse: the message is what is left of the text at its end, nothing is read outside it.
TEST(LoggerLine, ParsesArbitraryBytes) {
	std::mt19937 random(11);
	const std::string alphabet = "EWODV?: {}[]1.5e\xff\xc3";
	for (int i = 0; i < 20000; ++i) {
		std::string text;
		for (int n = random() % 12; n > 0; --n)
			text += alphabet[random() % alphabet.size()];
		for (const std::string& input : {text, text + "}", text + "]", "E: {" + text, "W: [" + text}) {
			SCOPED_TRACE(input);
			auto line = Logger::Line::FromPrefixedString(std::string_view(input.data(), input.size()));
			ASSERT_TRUE(input.ends_with(line.message));
			ASSERT_LE(line.tag.size() + line.message.size(), input.size());
		}
	}
}

TEST(LoggerLine, FormatRoundTrips) {
	const auto text = Logger::Format(Level::Debug, "Tag", "some message", 12.3456789);
	auto line = Logger::Line::FromPrefixedString(text);
	EXPECT_EQ(line.level, Level::Debug);
	EXPECT_EQ(line.tag, "Tag");
	EXPECT_EQ(line.message, "some message");
	ASSERT_TRUE(line.time);
	EXPECT_DOUBLE_EQ(*line.time, 12.345679);
}

} // namespace
