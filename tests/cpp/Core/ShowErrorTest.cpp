#include "Core/ShowError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Puts a stub notify-send that records its arguments (NUL-separated) first on PATH.
class ShowErrorTest : public ::testing::Test {
protected:
	void SetUp() override {
		dir = fs::temp_directory_path() / ("tarqo_showerror_" + std::to_string(::getpid()));
		fs::create_directories(dir);
		record = dir / "arguments";
		savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
	}
	void TearDown() override {
		::setenv("PATH", savedPath.c_str(), 1);
		::unsetenv("TARQO_NOTIFY_RECORD");
		fs::remove_all(dir);
	}
	void InstallStub() {
		fs::path stub = dir / "notify-send";
		std::ofstream(stub) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$TARQO_NOTIFY_RECORD\"\n";
		fs::permissions(stub, fs::perms::owner_all);
		::setenv("TARQO_NOTIFY_RECORD", record.c_str(), 1);
		::setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
	}
	std::vector<std::string> RecordedArguments() {
		std::ifstream in(record, std::ios::binary);
		std::vector<std::string> args;
		std::string arg;
		while (std::getline(in, arg, '\0'))
			args.push_back(arg);
		return args;
	}

	fs::path dir, record;
	std::string savedPath;
};

TEST_F(ShowErrorTest, PassesTheMessageUnalteredAsOneArgument) {
	InstallStub();
	const std::string message = "Say \"hi\" to $HOME; `id` & exit\nsecond line";
	::testing::internal::CaptureStderr();
	Core::ShowError(message.c_str());
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), message + "\n");
	EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"-u", "critical", "Tolvan Mark X", message}));
}

TEST_F(ShowErrorTest, EmptyMessage) {
	InstallStub();
	::testing::internal::CaptureStderr();
	Core::ShowError("");
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\n");
	EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"-u", "critical", "Tolvan Mark X", ""}));
}

TEST_F(ShowErrorTest, WithoutTheToolTheMessageStillReachesStandardError) {
	::setenv("PATH", dir.c_str(), 1);
	::testing::internal::CaptureStderr();
	Core::ShowError("no desktop here");
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), "no desktop here\n");
	EXPECT_FALSE(fs::exists(record));
}

} // namespace
