#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "Core/BytesView.h"
#include "IO/Filesystem.h"
#include "IO/FilesystemRoots.h"
#include "IO/Util/Util.h"
#include "TestFiles.h"

namespace {

using IOTest::TempDir;
namespace Roots = IO::FilesystemRoots;

// The roots are made once per process, so every case runs in a fresh one: the death-test child
// re-executes this binary for the one test and runs the case there.
class FilesystemRoots : public ::testing::Test {
protected:
	void SetUp() override {
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		for (const char* name : {"TARQO_USER_FS_ROOT", "TARQO_APP_DATA_FS_ROOT", "TARQO_FS_ROOT"})
			unsetenv(name);
		setenv("HOME", (dir / "home").c_str(), 1);
		std::filesystem::create_directory(dir / "home");
	}

	// Runs the case in the child; it ends the child with 0 when every check held.
	template <typename Case>
	void InFreshProcess(Case&& body) {
		EXPECT_EXIT(
		    {
			    try {
				    body();
			    } catch (const std::exception& e) {
				    Finish(2, std::string("unexpected exception: ") + e.what());
			    }
			    Finish(0, "case passed");
		    },
		    ::testing::ExitedWithCode(0), "case passed");
	}

	[[noreturn]] void Finish(int code, const std::string& message) {
		std::cerr << message << std::endl;
		std::error_code ec;
		std::filesystem::remove_all(dir.path, ec);
		_exit(code);
	}

	void Check(bool condition, const std::string& what) {
		if (!condition)
			Finish(1, "check failed: " + what);
	}

	template <typename F>
	static std::string Error(F&& call) {
		try {
			call();
		} catch (const std::exception& e) {
			return e.what();
		}
		return "<no error>";
	}

	static std::string Load(std::string_view path) {
		auto [fs, inner] = Roots::ResolveFilesystemPath(path, nullptr);
		Core::BytesView bytes = IO::Util::LoadFile(*fs, inner);
		return std::string(bytes.begin(), bytes.end());
	}

	TempDir dir;
};

TEST_F(FilesystemRoots, DefaultUserRootIsAPrivateDirectoryInHome) {
	InFreshProcess([&] {
		std::string expected = dir / "home/.tarqo";
		Check(Roots::UserFilesystemRoot() == expected, "user root " + Roots::UserFilesystemRoot());
		struct stat status;
		Check(stat(expected.c_str(), &status) == 0 && (status.st_mode & 0777) == 0700, ".tarqo is private");
		Check(Roots::AppDataFilesystemRoot() == expected + "/AppData" || Roots::AppDataFilesystemRoot() == "/usr/lib/tarqo", "app data root");
		IOTest::WriteFile(expected + "/a.txt", "user file");
		Check(Load("user:/a.txt") == "user file", "user:/ reads from the user root");
		Check(Load("user://a.txt") == "user file", "user:// reads from the user root");
	});
}

TEST_F(FilesystemRoots, ExplicitRootsMustBeDirectoriesAndAreNeverCreated) {
	InFreshProcess([&] {
		setenv("TARQO_USER_FS_ROOT", (dir / "missing").c_str(), 1);
		setenv("TARQO_APP_DATA_FS_ROOT", (dir / "home").c_str(), 1);
		Check(Error([] { Roots::UserFilesystem(); }) == "User filesystem is not a directory", "missing user root");
		Check(!std::filesystem::exists(dir / "missing"), "missing root not created");
		Check(Roots::AppDataFilesystemRoot() == dir / "home", "app data from the environment");
		Roots::SetAppDataFilesystemRootOverride("/elsewhere");
		Check(Roots::AppDataFilesystemRoot() == dir / "home", "override after first use changes nothing");
	});
	InFreshProcess([&] {
		IOTest::WriteFile(dir / "file", "");
		setenv("TARQO_APP_DATA_FS_ROOT", (dir / "file").c_str(), 1);
		Check(Error([] { Roots::AppDataFilesystem(); }) == "App data filesystem is not a directory", "file as app data root");
	});
}

TEST_F(FilesystemRoots, EmptyOverrideSkipsTheEnvironmentAndRelativeOverrideIsMadeAbsolute) {
	InFreshProcess([&] {
		setenv("TARQO_USER_FS_ROOT", (dir / "missing").c_str(), 1);
		Roots::SetUserFilesystemRootOverride("");
		Check(Roots::UserFilesystemRoot() == dir / "home/.tarqo", "empty override selects the default");
		std::filesystem::create_directory(dir / "builtin");
		std::filesystem::current_path(dir.path);
		Roots::SetBuiltInFilesystemRootOverride("builtin");
		Check(Roots::BuiltInFilesystemRoot() == dir / "builtin", "relative override made absolute");
	});
}

TEST_F(FilesystemRoots, BuiltInFromADirectory) {
	InFreshProcess([&] {
		std::filesystem::create_directories(dir / "fs/WDB");
		IOTest::WriteFile(dir / "fs/WDB/a.wdb", "description");
		setenv("TARQO_FS_ROOT", (dir / "fs").c_str(), 1);
		Check(Roots::BuiltInFilesystemIsOSFilesystem(), "a directory is seen through the OS");
		Check(Load("builtin:/WDB/a.wdb") == "description", "builtin:/ reads the directory");
		Check(Roots::BuiltInFilesystem()->EnumerateDirectory("/WDB") == std::vector<std::string>{"/WDB/a.wdb"}, "listing");
		Check(Load(dir / "fs/WDB/a.wdb") == "description", "unprefixed paths are the OS's");
		Check(Error([] { Roots::ResolveFilesystemPath("setup:/x", nullptr); }) == "No setup filesystem to open setup:/x", "setup:/ without one");
	});
}

TEST_F(FilesystemRoots, BuiltInFromTheGivenArchiveWhateverTheWorkingDirectory) {
	InFreshProcess([&] {
		std::filesystem::create_directories(dir / "src/WDB");
		IOTest::WriteFile(dir / "src/WDB/a.wdb", "zipped");
		Check(IOTest::Run("cd " + dir / "src" + " && zip -q -r ../Filesystem.zip WDB") == 0, "zip made");
		setenv("TARQO_FS_ROOT", (dir / "Filesystem.zip").c_str(), 1);
		std::filesystem::create_directory(dir / "elsewhere");
		IOTest::WriteFile(dir / "elsewhere/Filesystem.zip", "planted");
		std::filesystem::current_path(dir / "elsewhere");
		Check(!Roots::BuiltInFilesystemIsOSFilesystem(), "an archive");
		Check(Roots::BuiltInFilesystemRoot() == dir / "Filesystem.zip", "the given archive, absolute");
		Check(Load("builtin:/WDB/a.wdb") == "zipped", "builtin:/ reads the archive");
	});
}

TEST_F(FilesystemRoots, NoBuiltInRootIsAnErrorNotTheWorkingDirectory) {
	if (std::filesystem::is_directory("/usr/share/tarqo/fs"))
		GTEST_SKIP() << "an installed built-in file system exists";
	InFreshProcess([&] {
		std::filesystem::current_path(dir.path);
		Check(Error([] { Roots::BuiltInFilesystem(); }).starts_with("Could not determine a built-in filesystem path"), "no root");
	});
}

} // namespace
