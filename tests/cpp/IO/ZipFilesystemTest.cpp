#include <gtest/gtest.h>

#include <ctime>

#include "Core/BytesView.h"
#include "IO/Util/Util.h"
#include "IO/ZipFilesystem.h"
#include "TestFiles.h"

namespace {

using IOTest::ErrorOf;
using IOTest::TempDir;

// An archive written by Python's zipfile: stored and deflated entries, explicit directory
// entries, a directory only implied by a name, an entry named "*".
class Zip : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		dir = new TempDir();
		big = IOTest::Pattern(1 << 20);
		IOTest::WriteFile(*dir / "big.src", big);
		IOTest::WriteFile(*dir / "make.py", R"(
import sys, zipfile
out, big = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w') as z:
    z.mkdir('docs')
    info = zipfile.ZipInfo('docs/a.txt', date_time=(2020, 1, 2, 3, 4, 6))
    z.writestr(info, '0123456789', compress_type=zipfile.ZIP_STORED)
    z.mkdir('docs/sub')
    z.writestr('docs/sub/b.txt', 'bee' * 100, compress_type=zipfile.ZIP_DEFLATED)
    z.write(big, 'big.bin', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('README.TXT', 'readme', compress_type=zipfile.ZIP_STORED)
    z.writestr('*', 'star', compress_type=zipfile.ZIP_STORED)
    z.writestr('top.txt', 'top', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('implied/only.txt', 'only', compress_type=zipfile.ZIP_STORED)
)");
		archive = *dir / "test.zip";
		ASSERT_EQ(IOTest::Run("/usr/bin/python3 " + *dir / "make.py" + " " + archive + " " + *dir / "big.src"), 0);
	}
	static void TearDownTestSuite() { delete dir; }

	std::string Read(IO::FileInputStream& in, uint32_t length) {
		std::string bytes(length, '\0');
		in.Read(reinterpret_cast<uint8_t*>(bytes.data()), length);
		return bytes;
	}

	static TempDir* dir;
	static std::string big;
	static std::string archive;
};
TempDir* Zip::dir;
std::string Zip::big;
std::string Zip::archive;

TEST_F(Zip, ListsDirectChildrenAndMatchesNamesExactly) {
	IO::ZipFilesystem fs(archive);
	for (std::string path : {"docs", "/docs/", "docs\\"})
		EXPECT_EQ(fs.EnumerateDirectory(path), (std::vector<std::string>{"docs/a.txt", "docs/sub/"})) << path;
	EXPECT_EQ(fs.EnumerateDirectory(""), (std::vector<std::string>{"docs/", "big.bin", "README.TXT", "*", "top.txt"}));
	EXPECT_TRUE(fs.DirectoryExists("\\docs"));
	EXPECT_TRUE(fs.DirectoryExists("docs/"));
	EXPECT_TRUE(fs.DirectoryExists(""));
	EXPECT_FALSE(fs.DirectoryExists("implied"));
	EXPECT_FALSE(fs.DirectoryExists("docs/a.txt"));
	EXPECT_FALSE(fs.FileExists("docs/"));
	EXPECT_TRUE(fs.FileExists("docs/a.txt"));
	EXPECT_TRUE(fs.FileExists("/implied/./only.txt"));
	EXPECT_FALSE(fs.FileExists(""));

	// A stored name is no pattern and case counts: "*" stands only for itself.
	EXPECT_FALSE(fs.FileExists("Readme.txt"));
	EXPECT_TRUE(fs.OpenFileForRead("Readme.txt")->IsClosed());
	EXPECT_TRUE(fs.OpenFileForRead("nothing")->IsClosed());
	EXPECT_EQ(Read(*fs.OpenFileForRead("top.txt"), 3), "top");
	EXPECT_EQ(Read(*fs.OpenFileForRead("*"), 4), "star");
}

TEST_F(Zip, MissingArchiveReadsAsEmpty) {
	IO::ZipFilesystem fs(*dir / "absent.zip");
	EXPECT_TRUE(fs.DirectoryExists("/"));
	EXPECT_FALSE(fs.DirectoryExists("docs"));
	EXPECT_FALSE(fs.FileExists("docs/a.txt"));
	EXPECT_TRUE(fs.EnumerateDirectory("").empty());
	EXPECT_TRUE(fs.OpenFileForRead("docs/a.txt")->IsClosed());
}

TEST_F(Zip, LoadFileOfDeflatedEntryFallsBackToReading) {
	IO::ZipFilesystem fs(archive);
	Core::BytesView bytes = IO::Util::LoadFile(fs, "big.bin");
	ASSERT_EQ(bytes.size(), big.size());
	EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
}

TEST_F(Zip, StoredEntriesSeekInsideTheEntry) {
	IO::ZipFilesystem fs(archive);
	auto in = fs.OpenFileForRead("docs/a.txt");
	EXPECT_EQ(in->Size(), 10u);
	EXPECT_EQ(in->FilePath(), "docs/a.txt");
	std::tm date{};
	date.tm_year = 120, date.tm_mon = 0, date.tm_mday = 2, date.tm_hour = 3, date.tm_min = 4, date.tm_sec = 6, date.tm_isdst = -1;
	EXPECT_EQ(in->UnixModifiedTime(), std::mktime(&date));

	EXPECT_EQ(Read(*in, 6), "012345");
	in->Seek(4, SEEK_SET);
	EXPECT_EQ(in->Position(), 4u);
	EXPECT_EQ(Read(*in, 2), "45");
	in->Seek(-1, SEEK_END);
	EXPECT_EQ(in->Position(), 9u);
	EXPECT_EQ(Read(*in, 1), "9");
	uint8_t byte;
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Read(&byte, 1); }), "Unable to read 1 bytes that pasts the end of the file");
	in->Seek(10, SEEK_SET);
	EXPECT_EQ(in->AvailableBytes(), 0u);
	for (int32_t origin : {SEEK_SET, 3}) {
		in->Seek(11, origin);
		EXPECT_EQ(in->Position(), uint64_t(-1));
		EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Read(&byte, 1); }), "Unable to read 1 bytes that pasts the beginning of the file");
	}
	in->Seek(0, SEEK_SET);
	EXPECT_EQ(Read(*in, 10), "0123456789");

	auto out = std::dynamic_pointer_cast<IO::OutputStream>(in);
	EXPECT_THROW(out->Write(&byte, 1), std::logic_error);
	EXPECT_THROW(out->Flush(), std::logic_error);
}

TEST_F(Zip, DeflatedEntriesDoNotSeekAndClonesAreIndependent) {
	IO::ZipFilesystem fs(archive);
	auto in = fs.OpenFileForRead("docs/sub/b.txt");
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Seek(0, SEEK_CUR); }), "Unable to seek to position 0 using method 1 on docs/sub/b.txt");
	EXPECT_EQ(Read(*in, 4), "beeb");
	auto clone = std::unique_ptr<IO::FileInputStream>(dynamic_cast<IO::FileInputStream*>(in->Clone().release()));
	in->Close();
	EXPECT_TRUE(in->IsClosed());
	EXPECT_EQ(in->FilePath(), "docs/sub/b.txt");
	EXPECT_EQ(clone->Position(), 4u);
	EXPECT_EQ(Read(*clone, 5), "eebee");
}

TEST_F(Zip, MissingEntryGivesAClosedStream) {
	IO::ZipFilesystem fs(archive);
	auto in = fs.OpenFileForRead("docs/none.txt");
	EXPECT_TRUE(in->IsClosed());
	EXPECT_EQ(in->FilePath(), "");
	uint8_t buffer[4];
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Read(buffer, 4); }), "Unable to read 4 bytes from closed file ");
	in->Close();
	EXPECT_TRUE(in->Clone()->IsClosed());
}

TEST_F(Zip, CorruptEntryFailsItsCheck) {
	std::string bytes = IOTest::ReadFile(archive);
	size_t at = bytes.find("0123456789");
	ASSERT_NE(at, std::string::npos);
	bytes[at + 5] = 'X';
	IOTest::WriteFile(*dir / "corrupt.zip", bytes);
	IO::ZipFilesystem fs(*dir / "corrupt.zip");
	auto in = fs.OpenFileForRead("docs/a.txt");
	std::string error = ErrorOf<IO::Filesystem::Error>([&] { Read(*in, 10); });
	EXPECT_EQ(error.rfind("Unable to read 10 bytes from docs/a.txt", 0), 0u) << error;
}

TEST_F(Zip, PathsAreArchivePaths) {
	IO::ZipFilesystem fs("C:\\data\\Filesystem.zip\\");
	EXPECT_EQ(fs.ArchivePath(), "C:/data/Filesystem.zip");
	struct Case {
		const char* path;
		const char* canonical;
	};
	for (Case c : {Case{"/a/./b/../c/", "a/c"}, Case{"x\\y", "x/y"}, Case{"/x//y", "x/y"}, Case{"../../x", "x"}, Case{"/", ""}, Case{"..", ""},
	               Case{"./", ""}, Case{"", ""}, Case{"a/../../b", "b"}})
		EXPECT_EQ(fs.CanonicalPath(c.path), c.canonical) << c.path;
	EXPECT_EQ(fs.AbsolutePath("/a/b/"), "a/b");
	EXPECT_FALSE(fs.PathIsAbsolute("\\a"));
	EXPECT_TRUE(fs.PathIsRelative(""));
	EXPECT_EQ(fs.GetFilenameOfPath("a/b/"), "");
	EXPECT_EQ(fs.GetParentPathOfPath("a/b/"), "a/b");
	EXPECT_EQ(fs.GetExtensionOfPath(".profile"), "");
	EXPECT_EQ(fs.GetStemOfPath("x.tar.gz"), "x.tar");
	EXPECT_EQ(fs.CombinePaths("a", "/b"), "b");
	EXPECT_EQ(fs.CombinePaths("a/b", "..\\c"), "a/c");
	EXPECT_EQ(fs.ComparePaths("a/b", "a\\b\\"), 0);
	EXPECT_LT(fs.ComparePaths("a/b", "a/c"), 0);
	EXPECT_EQ(fs.RelativePath("a", "a/b/c"), "b/c");
	EXPECT_EQ(fs.RelativePath("a/b", "x"), "../../x");
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { fs.SystemAbsolutePath("a"); }), "ZIP filesystems have no system canonical path");
	for (auto call : std::vector<std::function<void()>>{[&] { fs.OpenFileForWrite("a"); }, [&] { fs.OpenMemoryMappedFile("a", false, std::nullopt); },
	                                                     [&] { fs.MakeDirectory("a"); }, [&] { fs.Remove("a"); }, [&] { fs.RemoveAll("a"); },
	                                                     [&] { fs.GetRootNameOfPath("a"); }, [&] { fs.GetRootDirectoryOfPath("a"); },
	                                                     [&] { fs.GetRootPathOfPath("a"); }})
		EXPECT_EQ(ErrorOf<IO::Filesystem::Error>(call), "Unimplemented");
}

} // namespace
