#include <gtest/gtest.h>

#include <unistd.h>

#include "IO/FileInputOutputStreamImplStd.h"
#include "IO/Filesystem.h"
#include "IO/StdFilesystem.h"
#include "IO/Util/Util.h"
#include "TestFiles.h"

namespace {

using IOTest::ErrorOf;
using IOTest::TempDir;

TEST(StreamStatistics, RateIsBytesPerMillisecondWithSubMillisecondCountingAsOne) {
	struct Case {
		uint64_t bytes;
		std::chrono::nanoseconds time;
		uint64_t rate;
	};
	for (Case c : {Case{0, {}, 0}, Case{5000, std::chrono::microseconds(400), 5000}, Case{5000, std::chrono::microseconds(2500), 2500}}) {
		IO::StreamStatistics statistics;
		statistics.Add(c.bytes, c.time);
		EXPECT_EQ(statistics.Rate(), c.rate) << c.bytes << " bytes in " << c.time.count() << " ns";
	}
}

TEST(FileStream, UpdateWriteIsReadableAndSizedBeforeFlush) {
	TempDir dir;
	IO::StdFilesystem fs;
	auto stream = std::dynamic_pointer_cast<IO::SeekableInputOutputStream>(fs.OpenFileForWrite(dir / "a.bin"));
	ASSERT_TRUE(stream);
	EXPECT_EQ(stream->Write(reinterpret_cast<const uint8_t*>("abc"), 3), 3u);
	EXPECT_EQ(stream->Size(), 3u);
	stream->Seek(0, SEEK_SET);
	uint8_t back[3] = {};
	EXPECT_EQ(stream->Read(back, 3), 3u);
	EXPECT_EQ(std::string(back, back + 3), "abc");
	EXPECT_EQ(stream->Read(back, 0), 0u);
	EXPECT_EQ(stream->AvailableBytes(), 0u);
}

TEST(FileStream, FailuresNameOperationCountAndPath) {
	TempDir dir;
	std::string path = dir / "six.bin";
	IOTest::WriteFile(path, "123456");
	IO::StdFilesystem fs;
	auto in = std::dynamic_pointer_cast<IO::SeekableInputOutputStream>(fs.OpenFileForRead(path));
	uint8_t buffer[16];
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Read(buffer, 10); }), "Unable to read 10 bytes from " + path);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Write(buffer, 2); }), "Unable to write 2 bytes to " + path);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Seek(5, 7); }), "Unable to seek to position 5 using method 7 on " + path);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { fs.OpenFileForWrite(dir / "missing/x"); }), "Unable to open " + dir / "missing/x");
	EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
	ErrorOf<IO::Filesystem::Error>([&] { fs.OpenFileForRead(dir.path.string()); });

	in->Close();
	EXPECT_TRUE(in->IsClosed());
	EXPECT_EQ(in->FilePath(), "");
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { in->Write(buffer, 2); }), "Unable to write 2 bytes to ");
	EXPECT_THROW(in->Position(), IO::Filesystem::Error);
	in->Close();
}

TEST(FileStream, CloneOfWriteStreamKeepsTheFileAndStandsAtTheSamePosition) {
	TempDir dir;
	std::string path = dir / "w.bin";
	IO::StdFilesystem fs;
	auto out = std::dynamic_pointer_cast<IO::SeekableInputOutputStream>(fs.OpenFileForWrite(path));
	out->Write(reinterpret_cast<const uint8_t*>("hello"), 5);
	std::unique_ptr<IO::Stream> cloned = out->Clone();
	auto* clone = dynamic_cast<IO::SeekableInputOutputStream*>(cloned.get());
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->Position(), 5u);
	EXPECT_EQ(std::filesystem::file_size(path), 5u);
	clone->Seek(0, SEEK_SET);
	uint8_t back[5];
	clone->Read(back, 5);
	EXPECT_EQ(std::string(back, back + 5), "hello");
	EXPECT_EQ(out->Position(), 5u);
	EXPECT_EQ(clone->FilePath(), path);
}

TEST(FileStream, CloneThroughSymlinkReportsResolvedPathAndMovesIndependently) {
	TempDir dir;
	IOTest::WriteFile(dir / "data.bin", "0123456789");
	std::filesystem::create_symlink(dir / "data.bin", dir / "link");
	IO::StdFilesystem fs;
	auto in = fs.OpenFileForRead(dir / "link");
	in->Seek(4, SEEK_SET);
	auto clone = std::unique_ptr<IO::FileInputStream>(dynamic_cast<IO::FileInputStream*>(in->Clone().release()));
	EXPECT_EQ(clone->FilePath(), dir / "data.bin");
	uint8_t b[2];
	clone->Read(b, 2);
	EXPECT_EQ(std::string(b, b + 2), "45");
	EXPECT_EQ(in->Position(), 4u);
}

TEST(FileStream, WriteFailuresAreReportedByFlushAndClose) {
	IO::FileInputOutputStreamImplStd full;
	full.Open("/dev/full", IO::Mode::Write);
	full.Write(reinterpret_cast<const uint8_t*>("abc"), 3);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { full.Flush(); }), "Unable to flush /dev/full");

	IO::FileInputOutputStreamImplStd closing;
	closing.Open("/dev/full", IO::Mode::Write);
	closing.Write(reinterpret_cast<const uint8_t*>("abc"), 3);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { closing.Close(); }), "Unable to close /dev/full");
	EXPECT_TRUE(closing.IsClosed());
}

TEST(FileStream, PathOfOpenFile) {
	TempDir dir;
	IOTest::WriteFile(dir / "a.bin", "x");
	FILE* f = fopen((dir / "a.bin").c_str(), "rb");
	EXPECT_EQ(IO::Util::PathOfOpenFile(f), dir / "a.bin");
	fclose(f);
	EXPECT_EQ(IO::Util::PathOfOpenFile(nullptr), "");
}

} // namespace
