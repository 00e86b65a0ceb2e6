#include <gtest/gtest.h>

#include <algorithm>

#include "IO/ChrootFilesystem.h"
#include "IO/FilesystemRoots.h"
#include "IO/StdFilesystem.h"
#include "IO/TemporaryFilesystem.h"
#include "TestFiles.h"

namespace {

using IOTest::ErrorOf;
using IOTest::TempDir;

class Chroot : public ::testing::Test {
protected:
	void SetUp() override {
		std::filesystem::create_directories(dir.path / "root/sub");
		std::filesystem::create_directories(dir.path / "outside");
		std::filesystem::create_directories(dir.path / "rootX");
		IOTest::WriteFile(dir / "root/sub/in.txt", "inside");
		IOTest::WriteFile(dir / "outside/secret", "secret");
		root = std::make_unique<IO::ChrootFilesystem>(&os, dir / "root");
	}

	std::vector<std::string> OutsideEntries() {
		std::vector<std::string> names;
		for (auto& entry : std::filesystem::recursive_directory_iterator(dir.path / "outside"))
			names.push_back(entry.path().filename().string());
		for (auto& entry : std::filesystem::directory_iterator(dir.path))
			names.push_back(entry.path().filename().string());
		std::sort(names.begin(), names.end());
		return names;
	}

	TempDir dir;
	IO::OSFilesystem os;
	std::unique_ptr<IO::ChrootFilesystem> root;
};

TEST_F(Chroot, WritesThatWouldLeaveTheRootAreRefusedAndCreateNothingOutside) {
	std::filesystem::create_symlink("/etc", dir / "root/etc");
	std::filesystem::create_symlink(dir / "outside/new-file", dir / "root/dangling");
	std::filesystem::create_symlink("../outside", dir / "root/up");
	std::filesystem::create_symlink("../../outside/new-dir", dir / "root/sub/dangling-relative");
	std::vector<std::string> before = OutsideEntries();

	for (std::string path : {"../x", "/../outside/x", "sub/../../x", "etc/tarqo-test", "dangling", "/dangling", "up/x", "sub/dangling-relative",
	                         "//etc/passwd", "../rootX/x"}) {
		EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { root->OpenFileForWrite(path); }), "Unable to open " + path) << path;
		EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { root->OpenMemoryMappedFile(path, true, 16); }), "Unable to open " + path) << path;
		EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { root->MakeDirectory(path); }), "Unable to make " + path) << path;
		EXPECT_FALSE(root->FileExists(path)) << path;
	}
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { root->OpenFileForRead("up/secret"); }), "Unable to open up/secret");
	EXPECT_TRUE(root->EnumerateDirectory("up").empty());
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { root->RemoveAll("up/"); }), "Unable to remove up/");
	EXPECT_EQ(OutsideEntries(), before);
	EXPECT_FALSE(std::filesystem::exists("/etc/tarqo-test"));
	EXPECT_TRUE(std::filesystem::exists(dir / "outside/secret"));
}

TEST_F(Chroot, PathsInsideWorkAndComeBackRelativeToTheRoot) {
	std::filesystem::create_symlink("sub", dir / "root/alias");
	std::filesystem::create_symlink("sub/new.txt", dir / "root/dangling-inside");
	auto out = root->OpenFileForWrite("/sub/new.txt");
	out->Write(reinterpret_cast<const uint8_t*>("new"), 3);
	out->Close();
	EXPECT_EQ(IOTest::ReadFile(dir / "root/sub/new.txt"), "new");
	EXPECT_TRUE(root->FileExists("alias/new.txt"));
	EXPECT_TRUE(root->FileExists("dangling-inside"));
	EXPECT_TRUE(root->FileExists("sub/../sub/in.txt"));
	EXPECT_TRUE(root->DirectoryExists("/"));
	EXPECT_EQ(root->CanonicalPath("/"), "");
	EXPECT_EQ(root->CanonicalPath(""), "");
	EXPECT_EQ(root->CanonicalPath("alias/in.txt"), "/sub/in.txt");
	EXPECT_EQ(root->SystemAbsolutePath("sub/in.txt"), dir / "root/sub/in.txt");
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { root->CanonicalPath("../outside"); }), "Unknown path ../outside");

	std::vector<std::string> entries = root->EnumerateDirectory("/sub");
	std::sort(entries.begin(), entries.end());
	EXPECT_EQ(entries, (std::vector<std::string>{"/sub/in.txt", "/sub/new.txt"}));
	EXPECT_EQ(root->EnumerateDirectory("sub/../sub").size(), 2u);

	EXPECT_EQ(root->ComparePaths("../a", "../b"), 0);
	EXPECT_EQ(root->ComparePaths("sub", "../a"), -1);
	EXPECT_EQ(root->ComparePaths("../a", "sub"), 1);
	EXPECT_TRUE(root->PathIsAbsolute("/x"));
	EXPECT_TRUE(root->PathIsRelative("x"));
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { root->RelativePath("../a", "sub"); }), "Unknown path ../a");

	EXPECT_THROW(IO::ChrootFilesystem(&os, dir / "missing"), IO::Filesystem::Error);
}

TEST(TemporaryFilesystem, OwnDirectoryGoneWithTheLastHandle) {
	auto first = IO::TemporaryFilesystem::New();
	auto second = IO::TemporaryFilesystem::New();
	EXPECT_NE(first->Root(), second->Root());
	auto out = first->OpenFileForWrite("/a.txt");
	out->Write(reinterpret_cast<const uint8_t*>("x"), 1);
	out->Close();
	std::string file = first->SystemAbsolutePath("a.txt");
	EXPECT_TRUE(std::filesystem::exists(file));
	EXPECT_THROW(first->OpenFileForWrite("../escape"), IO::Filesystem::Error);
	std::string root = first->Root();
	first.reset();
	EXPECT_FALSE(std::filesystem::exists(file));
	EXPECT_FALSE(std::filesystem::exists(root));
}

} // namespace
