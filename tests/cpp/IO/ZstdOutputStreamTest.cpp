#include <gtest/gtest.h>

#include "IO/FileInputOutputStreamImplStd.h"
#include "IO/ZstdOutputStream.h"
#include "TestFiles.h"

namespace {

using IOTest::TempDir;

std::unique_ptr<IO::OutputStream> FileTarget(const std::string& path) {
	auto file = std::make_unique<IO::FileInputOutputStreamImplStd>();
	file->Open(path, IO::Mode::Write);
	return file;
}

std::string Decompressed(const std::string& path, bool complete = true) {
	std::string out = path + ".out";
	int status = IOTest::Run("zstd -q -d -c " + path + " > " + out + " 2>/dev/null");
	if (complete && status != 0)
		return "<zstd failed>";
	return IOTest::ReadFile(out);
}

TEST(ZstdOutputStream, SmallWritesAreFlushedAndCloseEndsTheFrame) {
	TempDir dir;
	std::string path = dir / "small.zst";
	auto stream = IO::ZstdOutputStream::New(FileTarget(path));
	std::string expected;
	for (int i = 0; i < 3; ++i) {
		std::string part = "0123456789";
		part[0] = static_cast<char>('a' + i);
		EXPECT_EQ(stream->Write(reinterpret_cast<const uint8_t*>(part.data()), 10), 10u);
		expected += part;
	}
	stream->Flush();
	// Every byte written so far can already be decompressed.
	EXPECT_EQ(Decompressed(path, false), expected);
	EXPECT_EQ(Decompressed(path), "<zstd failed>"); // the frame is not ended yet
	stream->Close();
	EXPECT_TRUE(stream->IsClosed());
	EXPECT_EQ(Decompressed(path), expected);
}

TEST(ZstdOutputStream, DestroyingWithoutCloseStillEndsTheFrame) {
	TempDir dir;
	std::string path = dir / "big.zst";
	std::string data = IOTest::Pattern(200000);
	{
		auto stream = IO::ZstdOutputStream::New(FileTarget(path));
		EXPECT_EQ(stream->Write(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size())), data.size());
		EXPECT_EQ(stream->Write(nullptr, 0), 0u);
	}
	EXPECT_EQ(Decompressed(path), data);
}

TEST(ZstdOutputStream, LevelIsClampedAndStatisticsAreLogged) {
	TempDir dir;
	IOTest::LogCapture log("ZstdOutputStream");
	auto stream = IO::ZstdOutputStream::New(FileTarget(dir / "x.zst"));
	stream->SetCompressionLevel(100);
	stream->SetCompressionLevel(-200000);
	stream->SetCompressionLevel(19);
	stream->LogWriteStatisticOnClose(Core::Logger::Level::Output);
	stream->Write(reinterpret_cast<const uint8_t*>("abc"), 3);
	stream->ResetWriteStatistics();
	EXPECT_EQ(stream->WriteRate(), 3u); // no time counted: the uncompressed count itself
	stream->Close();
	auto lines = log.Lines();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], std::make_pair(Core::Logger::Level::Debug, std::string("Compression level 100 clamped to 22")));
	EXPECT_EQ(lines[1], std::make_pair(Core::Logger::Level::Debug, std::string("Compression level -200000 clamped to -131072")));
	EXPECT_EQ(lines[2].first, Core::Logger::Level::Output);
	EXPECT_EQ(lines[2].second.rfind("Compressed 3.00B to ", 0), 0u) << lines[2].second;
	EXPECT_NE(lines[2].second.find("] Level [19] Time ["), std::string::npos) << lines[2].second;
	EXPECT_TRUE(lines[2].second.ends_with("/s]"));
	EXPECT_EQ(IO::ZstdOutputStream::InputBufferSize(), 131072u);
}

} // namespace
