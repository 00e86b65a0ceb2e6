#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Core/BytesView.h"
#include "Core/Numeric.h"
#include "IO/MemoryMappedFile.h"
#include "IO/StdFilesystem.h"
#include "IO/Util/Util.h"
#include "TestFiles.h"

namespace {

using IOTest::ErrorOf;
using IOTest::TempDir;

TEST(StdFilesystem, PathOperationsFollowTheStandardLibrary) {
	IO::StdFilesystem fs;
	EXPECT_EQ(fs.GetExtensionOfPath(".bashrc"), "");
	EXPECT_EQ(fs.GetStemOfPath(".bashrc"), ".bashrc");
	EXPECT_EQ(fs.GetStemOfPath("archive.tar.gz"), "archive.tar");
	EXPECT_EQ(fs.GetExtensionOfPath("archive.tar.gz"), ".gz");
	EXPECT_EQ(fs.GetFilenameOfPath("/a/b/"), "");
	EXPECT_EQ(fs.GetParentPathOfPath("/a/b"), "/a");
	EXPECT_EQ(fs.GetRootNameOfPath("/a"), "");
	EXPECT_EQ(fs.GetRootDirectoryOfPath("/a"), "/");
	EXPECT_EQ(fs.GetRootDirectoryOfPath("a"), "");
	EXPECT_EQ(fs.RelativePath("/a", "/a/b/c"), "b/c");
	EXPECT_EQ(fs.CombinePaths("base", "/abs"), "/abs");
	EXPECT_EQ(fs.CombinePaths("base", "x"), "base/x");
	EXPECT_LT(fs.ComparePaths("a/b", "a/c"), 0);
	EXPECT_EQ(fs.ComparePaths("a/b", "a/b"), 0);
	EXPECT_TRUE(fs.PathIsAbsolute("/x"));
	EXPECT_TRUE(fs.PathIsRelative("x"));
	EXPECT_EQ(fs.AbsolutePath("a/../b"), (std::filesystem::current_path() / "a/../b").string());
}

TEST(StdFilesystem, QueriesNeverFailAndChangesReportTheLibraryError) {
	TempDir dir;
	IOTest::WriteFile(dir / "file", "x");
	std::filesystem::create_symlink(dir / "file", dir / "link");
	std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
	IO::StdFilesystem fs;
	EXPECT_TRUE(fs.FileExists(dir / "link"));
	EXPECT_FALSE(fs.FileExists(dir / "dangling"));
	EXPECT_FALSE(fs.FileExists(dir.path.string()));
	EXPECT_FALSE(fs.DirectoryExists(dir / "file"));
	EXPECT_TRUE(fs.EnumerateDirectory(dir / "missing").empty());
	EXPECT_EQ(fs.EnumerateDirectory(dir / "file").size(), 0u);
	EXPECT_EQ(fs.EnumerateDirectory(dir.path.string()).size(), 3u);

	std::string error = ErrorOf<IO::Filesystem::Error>([&] { fs.MakeDirectory(dir / "x/y"); });
	EXPECT_NE(error.find("x/y"), std::string::npos) << error;
	fs.MakeDirectory(dir / "x");
	fs.MakeDirectory(dir / "x");
	fs.Remove(dir / "gone");
	fs.RemoveAll(dir / "gone");
	EXPECT_THROW(fs.CanonicalPath(dir / "gone"), IO::Filesystem::Error);
}

TEST(StdFilesystem, OptionalOperationsAreNotImplemented) {
	IO::StdFilesystem fs;
	Core::Numeric number(1.0);
	std::vector<std::pair<std::string, std::function<void()>>> cases = {
	    {"Watch not implemented", [&] { fs.Watch(); }},
	    {"GetExtendedFileAttributeKeys not implemented", [&] { fs.GetExtendedFileAttributeKeys(); }},
	    {"GetExtendedFileAttributeKeys not implemented", [&] { fs.GetExtendedFileAttributeKeys("p"); }},
	    {"GetNumericAttribute not implemented", [&] { fs.GetNumericAttribute("p", "k"); }},
	    {"GetStringAttribute not implemented", [&] { fs.GetStringAttribute("p", "k"); }},
	    {"SetNumericAttribute not implemented", [&] { fs.SetNumericAttribute("p", "k", number); }},
	    {"SetStringAttribute not implemented", [&] { fs.SetStringAttribute("p", "k", "v"); }},
	};
	for (auto& [message, call] : cases)
		EXPECT_EQ(ErrorOf<IO::Filesystem::Error>(call), message);
}

TEST(MemoryMappedFile, WritableViewsReachTheFileAndBoundsAreChecked) {
	TempDir dir;
	std::string path = dir / "m.bin";
	IO::StdFilesystem fs;
	auto file = fs.OpenMemoryMappedFile(path, true, 4096);
	EXPECT_EQ(file->Size(), 4096u);
	EXPECT_EQ(std::filesystem::file_size(path), 4096u);
	Core::BytesView view = file->GetView(0, 4096);
	const_cast<uint8_t*>(view.data())[10] = 'Z';
	EXPECT_EQ(IOTest::ReadFile(path)[10], 'Z');
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { file->GetView(1, 100); }), "Unable to map view of " + path);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { file->GetView(4096, 1); }), "Attempt to map a view larger than file");
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { file->GetView(UINT64_MAX, 2); }), "Attempt to map a view larger than file");
	EXPECT_TRUE(file->GetView(4096, 0).empty());

	// Views outlive the file object and keep it alive.
	std::weak_ptr<IO::MemoryMappedFile> watch = file;
	file.reset();
	EXPECT_FALSE(watch.expired());
	EXPECT_EQ(view[10], 'Z');
	view = Core::BytesView();
	EXPECT_TRUE(watch.expired());

	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { fs.OpenMemoryMappedFile(dir / "none", false, std::nullopt); }), "Unable to open " + dir / "none");
}

TEST(MemoryMappedFile, WritableCloneNeverChangesTheLength) {
	TempDir dir;
	std::string path = dir / "m.bin";
	IOTest::WriteFile(path, std::string(100, 'a'));
	IO::StdFilesystem fs;
	auto file = fs.OpenMemoryMappedFile(path, true, 100);
	IOTest::WriteFile(path, std::string(200, 'b'));
	auto clone = file->Clone();
	EXPECT_EQ(std::filesystem::file_size(path), 200u);
	file->Close();
	EXPECT_TRUE(file->IsClosed());
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { file->Size(); }), "File is not open");
	EXPECT_FALSE(clone->IsClosed());
}

TEST(OSFilesystem, ReadsThroughOneMappingAllOrNothing) {
	TempDir dir;
	std::string path = dir / "hundred.bin";
	std::string bytes = IOTest::Pattern(100);
	IOTest::WriteFile(path, bytes);
	IO::OSFilesystem fs;
	auto in = fs.OpenFileForRead(path);
	uint8_t buffer[40];
	EXPECT_EQ(in->Read(buffer, 40), 40u);
	EXPECT_EQ(in->Read(buffer, 40), 40u);
	EXPECT_EQ(std::string(buffer, buffer + 40), bytes.substr(40, 40));
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Read(buffer, 40); }), "Unable to read 40 bytes from " + path);
	EXPECT_EQ(in->Position(), 80u);
	EXPECT_EQ(in->Read(buffer, 20), 20u);
	EXPECT_EQ(in->AvailableBytes(), 0u);
	EXPECT_EQ(in->Read(buffer, 0), 0u);
	EXPECT_EQ(in->ReadRate(), 0u);

	in->Seek(-10, SEEK_END);
	EXPECT_EQ(in->Position(), 90u);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Seek(-1, SEEK_SET); }), "Unable to seek to position -1 using method 0 on " + path);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Seek(0, 7); }), "Unknown seek type");
	in->Seek(500, SEEK_SET);
	EXPECT_EQ(in->AvailableBytes(), 0u);

	in->Seek(30, SEEK_SET);
	auto clone = std::unique_ptr<IO::FileInputStream>(dynamic_cast<IO::FileInputStream*>(in->Clone().release()));
	in->Close();
	EXPECT_TRUE(in->IsClosed());
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Position(); }), "File is not open");
	clone->Read(buffer, 10);
	EXPECT_EQ(std::string(buffer, buffer + 10), bytes.substr(30, 10));
}

TEST(OSFilesystem, EmptyFilesSeekOnlyTrivially) {
	TempDir dir;
	IOTest::WriteFile(dir / "empty", "");
	IO::OSFilesystem fs;
	auto in = fs.OpenFileForRead(dir / "empty");
	EXPECT_EQ(in->Size(), 0u);
	in->Seek(5, SEEK_SET);
	in->Seek(0, SEEK_END);
	EXPECT_EQ(in->Position(), 0u);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Seek(5, SEEK_CUR); }), "Unable to seek to position 5 using method 1 on " + dir / "empty");
}

TEST(OSFilesystem, FilesWithoutASizeAreReadAsTheyAre) {
	IO::OSFilesystem fs;
	Core::BytesView status = IO::Util::LoadFile(fs, "/proc/self/status");
	EXPECT_NE(std::string(status.begin(), status.end()).find("Name:"), std::string::npos);
	auto in = fs.OpenFileForRead("/proc/self/status");
	EXPECT_GT(in->AvailableBytes(), 0u);
}

TEST(OSFilesystem, FileShortenedByAnotherProcessFailsTheReadInsteadOfKillingUs) {
	TempDir dir;
	std::string path = dir / "shrinks.bin";
	IOTest::WriteFile(path, IOTest::Pattern(3 * 4096));
	IO::OSFilesystem fs;
	auto in = fs.OpenFileForRead(path);
	EXPECT_EQ(IOTest::Run("truncate -s 100 " + path), 0);
	uint8_t buffer[4096];
	in->Seek(8192, SEEK_SET);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Read(buffer, 4096); }), "Unable to read 4096 bytes from " + path);
	in->Seek(0, SEEK_SET);
	EXPECT_EQ(in->Read(buffer, 100), 100u);
}

TEST(Util, CopyOntoItselfIsRefusedAndLeavesTheFile) {
	TempDir dir;
	IOTest::WriteFile(dir / "a", "payload");
	std::filesystem::create_symlink(dir / "a", dir / "alias");
	IO::OSFilesystem fs;
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { IO::Util::CopyFileFromFilesystems(fs, dir / "a", fs, dir / "alias"); }),
	          "Unable to copy " + dir / "a" + " onto itself");
	EXPECT_EQ(IOTest::ReadFile(dir / "a"), "payload");
	IO::Util::CopyFileFromFilesystems(fs, dir / "a", fs, dir / "b");
	EXPECT_EQ(IOTest::ReadFile(dir / "b"), "payload");
}

} // namespace
