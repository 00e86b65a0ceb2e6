#include <gtest/gtest.h>

#include "IO/BufferedInputStream.h"
#include "IO/MemoryMappedFileInputStream.h"
#include "IO/SeekableInputSubstream.h"
#include "TestFiles.h"

namespace {

using IOTest::ErrorOf;
using IOTest::TempDir;

class Wrapping : public ::testing::Test {
protected:
	// A stream over a file of that many pattern bytes; `source` keeps an observing pointer.
	std::unique_ptr<IO::SeekableInputStream> File(size_t size) {
		bytes = IOTest::Pattern(size);
		std::string path = dir / ("f" + std::to_string(size));
		IOTest::WriteFile(path, bytes);
		auto stream = std::make_unique<IO::MemoryMappedFileInputStream>(path);
		source = stream.get();
		return stream;
	}
	std::string ReadSome(IO::InputStream& in, uint32_t length) {
		std::string out(length, '\0');
		out.resize(in.Read(reinterpret_cast<uint8_t*>(out.data()), length));
		return out;
	}

	TempDir dir;
	std::string bytes;
	IO::SeekableInputStream* source = nullptr;
};

TEST_F(Wrapping, BufferedReadsFillTheStorageAndBypassItForLargeReads) {
	auto small = IO::BufferedInputStream::New(File(3000), 1024);
	EXPECT_EQ(ReadSome(*small, 10), bytes.substr(0, 10));
	EXPECT_EQ(small->Position(), 10u);
	EXPECT_EQ(source->Position(), 1024u);
	small->Seek(0, SEEK_SET);
	EXPECT_EQ(source->Position(), 1024u);
	EXPECT_EQ(ReadSome(*small, 1), bytes.substr(0, 1));
	small->Seek(1024, SEEK_SET);
	EXPECT_EQ(ReadSome(*small, 1), bytes.substr(1024, 1));
	EXPECT_EQ(source->Position(), 2048u);

	auto large = IO::BufferedInputStream::New(File(10000), 1024);
	EXPECT_EQ(ReadSome(*large, 5000), bytes.substr(0, 5000));
	EXPECT_EQ(source->Position(), 5120u);
	EXPECT_EQ(large->AvailableBytes(), 5000u);
}

TEST_F(Wrapping, BufferedReadNearTheEndReturnsWhatIsLeft) {
	auto in = IO::BufferedInputStream::New(File(10000), 1024);
	in->Seek(8000, SEEK_SET);
	EXPECT_EQ(ReadSome(*in, 5000), bytes.substr(8000));
	EXPECT_EQ(ReadSome(*in, 5000), "");
	in->Seek(9970, SEEK_SET);
	EXPECT_EQ(ReadSome(*in, 100), bytes.substr(9970));
	in->Seek(-5, SEEK_END);
	EXPECT_EQ(in->Position(), 9995u);
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { in->Seek(0, 3); }), "Unknown seek type");
}

TEST_F(Wrapping, BufferedCloneReadsOnIndependentlyAndCloseIsFinal) {
	auto in = IO::BufferedInputStream::New(File(3000), 1024);
	ReadSome(*in, 100);
	auto clone = std::unique_ptr<IO::SeekableInputStream>(dynamic_cast<IO::SeekableInputStream*>(in->Clone().release()));
	EXPECT_EQ(ReadSome(*clone, 2000), bytes.substr(100, 2000));
	EXPECT_EQ(ReadSome(*in, 10), bytes.substr(100, 10));
	in->Close();
	in->Close();
	EXPECT_TRUE(in->IsClosed());
	uint8_t b;
	for (auto call : std::vector<std::function<void()>>{[&] { in->Read(&b, 1); }, [&] { in->Seek(0, SEEK_SET); }, [&] { in->Position(); },
	                                                     [&] { in->AvailableBytes(); }})
		EXPECT_EQ(ErrorOf<std::runtime_error>(call), "File is closed");
	EXPECT_EQ(ReadSome(*clone, 1), bytes.substr(2100, 1));
}

TEST_F(Wrapping, PlainWindowStopsAtItsBounds) {
	IO::SeekableInputSubstream window(File(1000), 100, 200);
	EXPECT_EQ(window.Position(), 0u);
	EXPECT_EQ(window.Size(), 100u);
	EXPECT_EQ(ReadSome(window, 150), bytes.substr(100, 100));
	EXPECT_EQ(ReadSome(window, 150), "");
	window.Seek(100, SEEK_SET);
	window.Seek(-1, SEEK_END);
	EXPECT_EQ(window.Position(), 99u);
	window.Seek(5, SEEK_SET);
	for (auto [offset, origin] : std::vector<std::pair<int64_t, int32_t>>{{101, SEEK_SET}, {-10, SEEK_CUR}, {905, SEEK_SET}})
		EXPECT_EQ(ErrorOf<std::runtime_error>([&] { window.Seek(offset, origin); }), "Seeking out of bounds") << offset;
	EXPECT_EQ(window.Position(), 5u);
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { window.Seek(0, 3); }), "Unknown seek type");
	EXPECT_EQ(window.FilePath(), "");
	EXPECT_EQ(window.UnixModifiedTime(), 0);

	// Only a wrapped window continues past the end of its source.
	IO::SeekableInputSubstream head(File(1000), 0, 50);
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { head.Seek(1020, SEEK_SET); }), "Seeking out of bounds");
}

TEST_F(Wrapping, WrappedWindowContinuesAtTheWrapOffset) {
	IO::SeekableInputSubstream ring(File(1000), 100, 900, 300);
	EXPECT_EQ(ring.Size(), 300u);
	EXPECT_EQ(ReadSome(ring, 150), bytes.substr(900, 100) + bytes.substr(100, 50));
	EXPECT_EQ(ring.Position(), 150u);
	ring.Seek(-250, SEEK_END);
	EXPECT_EQ(ring.Position(), 50u);
	EXPECT_EQ(source->Position(), 950u);
	ring.Seek(150, SEEK_SET);
	EXPECT_EQ(ring.Position(), 150u);
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { ring.Seek(400, SEEK_SET); }), "Seeking out of bounds");

	auto clone = std::unique_ptr<IO::SeekableInputStream>(dynamic_cast<IO::SeekableInputStream*>(ring.Clone().release()));
	EXPECT_EQ(clone->Position(), 0u);
	EXPECT_EQ(ReadSome(*clone, 300), bytes.substr(900, 100) + bytes.substr(100, 200));
}

TEST_F(Wrapping, SubstreamLogsItsStatisticsOnCloseWhenAsked) {
	IOTest::LogCapture log("SeekableInputSubstream");
	IO::SeekableInputSubstream quiet(File(1000), 0, 10);
	ReadSome(quiet, 10);
	quiet.Close();
	IO::SeekableInputSubstream counted(File(1000), 0, 10);
	counted.LogReadStatisticOnClose(Core::Logger::Level::Output);
	ReadSome(counted, 10);
	EXPECT_EQ(counted.ReadStatistics().bytes, 10u);
	counted.Close();
	std::vector<std::string> closing;
	for (auto& [level, line] : log.Lines())
		if (level == Core::Logger::Level::Output)
			closing.push_back(line);
	ASSERT_EQ(closing.size(), 1u);
	EXPECT_EQ(closing[0].rfind("Read 10.00B - Time [", 0), 0u) << closing[0];
	EXPECT_NE(closing[0].find("ms] Rate ["), std::string::npos);
	EXPECT_TRUE(closing[0].ends_with("/s]"));
}

} // namespace
