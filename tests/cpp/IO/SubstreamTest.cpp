#include <gtest/gtest.h>

#include <cstdio>

#include "IO/FileInputOutputStreamImplStd.h"
#include "IO/MemoryInputOutputStream.h"
#include "IO/SeekableOutputSubstream.h"
#include "TestFiles.h"

namespace {

using IOTest::ErrorOf;

// A seekable output stream of 200 positions that records the length of every write it is
// given; clones share the record, and an uncloneable one yields no clone.
class Recorder : public IO::SeekableOutputStream {
public:
	explicit Recorder(std::shared_ptr<std::vector<uint32_t>> writes, bool cloneable = true)
	    : writes(std::move(writes)), cloneable(cloneable) {}

	bool IsClosed() override { return closed; }
	void Close() override { closed = true; }
	std::unique_ptr<IO::Stream> Clone() override {
		if (!cloneable)
			return nullptr;
		auto clone = std::make_unique<Recorder>(writes);
		clone->position = position;
		return clone;
	}
	void Flush() override { ++flushes; }
	uint64_t Write(const uint8_t*, uint32_t length) override {
		writes->push_back(length);
		position += length;
		return length;
	}
	void Seek(int64_t offset, int32_t origin) override {
		if (origin != SEEK_SET || offset < 0 || offset > 200)
			throw std::runtime_error("recorder seek");
		position = static_cast<uint64_t>(offset);
	}
	uint64_t Position() override { return position; }

	std::shared_ptr<std::vector<uint32_t>> writes;
	bool cloneable;
	bool closed = false;
	int flushes = 0;
	uint64_t position = 0;
};

class OutputSubstream : public ::testing::Test {
protected:
	// The window 100 to 150 of a recorder; `wrapped` observes the recorder.
	std::unique_ptr<IO::SeekableOutputSubstream> Window(bool cloneable = true) {
		auto recorder = std::make_unique<Recorder>(writes, cloneable);
		wrapped = recorder.get();
		return std::make_unique<IO::SeekableOutputSubstream>(std::move(recorder), 100, 150);
	}
	// Writes `length` bytes and returns the length the wrapped stream was given.
	uint32_t Passed(IO::SeekableOutputSubstream& sub, uint32_t length) {
		std::vector<uint8_t> bytes(length);
		size_t before = writes->size();
		uint64_t written = sub.Write(bytes.data(), length);
		EXPECT_EQ(writes->size(), before + 1) << "one write reaches the wrapped stream";
		EXPECT_EQ(written, writes->back());
		return writes->back();
	}

	std::shared_ptr<std::vector<uint32_t>> writes = std::make_shared<std::vector<uint32_t>>();
	Recorder* wrapped = nullptr;
};

TEST_F(OutputSubstream, WindowMapsPositionsAndCopiesStartAtZero) {
	auto sub = Window();
	EXPECT_EQ(sub->Size(), 50u);
	EXPECT_EQ(sub->Position(), 0u);
	EXPECT_EQ(wrapped->position, 100u);
	sub->Seek(10, SEEK_SET);
	IO::SeekableOutputSubstream copy(*sub);
	EXPECT_EQ(copy.Position(), 0u);
	EXPECT_EQ(copy.Size(), 50u);
	EXPECT_EQ(sub->Position(), 10u) << "the source keeps its position";
	auto clone = copy.Clone();
	auto* cloned = dynamic_cast<IO::SeekableOutputSubstream*>(clone.get());
	ASSERT_NE(cloned, nullptr);
	EXPECT_EQ(cloned->Position(), 0u);
	EXPECT_EQ(cloned->FilePath(), "");
	EXPECT_EQ(cloned->UnixModifiedTime(), 0);
	EXPECT_EQ(cloned->WriteRate(), 0u);
}

TEST_F(OutputSubstream, WritesAreCutShortAtTheWindowEnd) {
	auto sub = Window();
	sub->Seek(0, SEEK_END);
	EXPECT_EQ(sub->Position(), sub->Size());
	EXPECT_EQ(Passed(*sub, 10), 0u) << "at the end the wrapped stream is still called, with 0";
	sub->Seek(45, SEEK_SET);
	EXPECT_EQ(Passed(*sub, 10), 5u);
	EXPECT_EQ(sub->Position(), 50u);
	sub->Seek(0, SEEK_SET);
	EXPECT_EQ(Passed(*sub, 20), 20u);
	EXPECT_EQ(Passed(*sub, 0), 0u);
}

TEST_F(OutputSubstream, SeeksOutsideTheWindowOrWithUnknownOriginChangeNothing) {
	auto sub = Window();
	sub->Seek(10, SEEK_SET);
	sub->Seek(5, SEEK_CUR);
	EXPECT_EQ(sub->Position(), 15u);
	sub->Seek(48, SEEK_SET);
	struct Case {
		int64_t offset;
		int32_t origin;
		const char* error;
	};
	for (auto c : {Case{5, SEEK_CUR, "Seeking out of bounds"}, Case{-1, SEEK_SET, "Seeking out of bounds"},
	               Case{1, SEEK_END, "Seeking out of bounds"}, Case{-51, SEEK_END, "Seeking out of bounds"},
	               Case{INT64_MAX, SEEK_SET, "Seeking out of bounds"}, Case{0, 3, "Unknown seek type"},
	               Case{0, -1, "Unknown seek type"}}) {
		EXPECT_EQ(ErrorOf<std::runtime_error>([&] { sub->Seek(c.offset, c.origin); }), c.error) << c.offset << "," << c.origin;
		EXPECT_EQ(sub->Position(), 48u);
	}
	sub->Seek(-50, SEEK_END);
	EXPECT_EQ(sub->Position(), 0u);
}

TEST_F(OutputSubstream, UncloneableWrappedStreamFailsCopyAndClone) {
	auto sub = Window(false);
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { sub->Clone(); }), "Failed to clone stream");
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { IO::SeekableOutputSubstream copy(*sub); }), "Failed to clone stream");
	EXPECT_EQ(ErrorOf<std::invalid_argument>([] { IO::SeekableOutputSubstream(nullptr, 0, 1); }), "A substream needs a stream to wrap");
	EXPECT_EQ(ErrorOf<std::invalid_argument>([&] { IO::SeekableOutputSubstream(std::make_unique<Recorder>(writes), 10, 5); }),
	          "Invalid substream bounds 10|5");
}

TEST_F(OutputSubstream, FlushCloseAndClosedStateAreTheWrappedStreams) {
	auto sub = Window();
	sub->Flush();
	EXPECT_EQ(wrapped->flushes, 1);
	EXPECT_FALSE(sub->IsClosed());
	sub->Close();
	EXPECT_TRUE(wrapped->closed);
	EXPECT_TRUE(sub->IsClosed());
}

TEST_F(OutputSubstream, NestedWindowsClampAgainstBoth) {
	auto inner = std::make_unique<IO::SeekableOutputSubstream>(Window(), 40, 60);
	EXPECT_EQ(inner->Size(), 20u);
	EXPECT_EQ(wrapped->position, 140u);
	inner->Seek(5, SEEK_SET);
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { inner->Seek(11, SEEK_CUR); }), "Seeking out of bounds")
	    << "the outer window ends at 50";
	std::vector<uint8_t> bytes(30);
	EXPECT_EQ(inner->Write(bytes.data(), 30), 5u);
	EXPECT_EQ(writes->back(), 5u);
}

TEST_F(OutputSubstream, WritesThroughACopyLandInTheFileInsideTheWindow) {
	IOTest::TempDir dir;
	std::string path = dir / "data";
	IOTest::WriteFile(path, std::string(200, '.'));
	auto file = std::make_unique<IO::FileInputOutputStreamImplStd>();
	file->Open(path, IO::Mode::UpdateRead);
	IO::SeekableOutputSubstream sub(std::move(file), 100, 150);
	sub.Seek(40, SEEK_SET);
	IO::SeekableOutputSubstream copy(sub);
	EXPECT_EQ(copy.FilePath(), "") << "the window hides the file's path";
	const std::string text(60, 'x');
	EXPECT_EQ(copy.Write(reinterpret_cast<const uint8_t*>(text.data()), 60), 50u);
	copy.Close();
	sub.Close();
	EXPECT_EQ(IOTest::ReadFile(path), std::string(100, '.') + std::string(50, 'x') + std::string(50, '.'));
}

TEST(MemoryInputOutputStream, ReadsWritesAndSeeksOneBufferThatClonesShare) {
	auto stream = IO::MemoryInputOutputStream::New({'a', 'b', 'c'});
	uint8_t out[8] = {};
	EXPECT_EQ(stream->AvailableBytes(), 3u);
	EXPECT_EQ(stream->Read(out, 2), 2u);
	EXPECT_EQ(std::string(out, out + 2), "ab");
	EXPECT_EQ(stream->Write(reinterpret_cast<const uint8_t*>("XYZ"), 3), 3u);
	EXPECT_EQ(stream->Position(), 5u);
	EXPECT_EQ(stream->Bytes(), (std::vector<uint8_t>{'a', 'b', 'X', 'Y', 'Z'}));
	EXPECT_EQ(stream->Read(out, 8), 0u) << "nothing beyond the end";

	auto clone = std::unique_ptr<IO::MemoryInputOutputStream>(dynamic_cast<IO::MemoryInputOutputStream*>(stream->Clone().release()));
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->Position(), 5u);
	clone->Seek(-5, SEEK_END);
	EXPECT_EQ(clone->Read(out, 8), 5u);
	stream->Seek(0, SEEK_SET);
	stream->Write(reinterpret_cast<const uint8_t*>("q"), 1);
	EXPECT_EQ(clone->Bytes()[0], 'q') << "clones share the bytes";
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { stream->Seek(6, SEEK_SET); }), "Seeking out of bounds");
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { stream->Seek(0, 7); }), "Unknown seek type");
	EXPECT_EQ(stream->Position(), 1u);

	stream->Close();
	EXPECT_TRUE(stream->IsClosed());
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { stream->Read(out, 1); }), "Stream is closed");
	EXPECT_FALSE(clone->IsClosed()) << "closing ends that stream only";
	EXPECT_EQ(stream->ReadStatistics().bytes, 2u) << "each stream counts its own reads";
}

} // namespace
