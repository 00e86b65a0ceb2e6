#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include "Core/BytesView.h"
#include "Core/Task.h"
#include "IO/StdFilesystem.h"
#include "IO/Util/Util.h"
#include "IO/Util/XML.h"
#include "TestFiles.h"

namespace {

using IOTest::ErrorOf;
using IOTest::TempDir;

// A source of any size whose last three bytes are "end"; reads cost nothing else.
class HugeSource : public IO::FileInputStream {
public:
	explicit HugeSource(uint64_t size) : size(size) {}
	bool IsClosed() override { return false; }
	void Close() override {}
	std::unique_ptr<IO::Stream> Clone() override { return nullptr; }
	uint64_t Read(uint8_t* buffer, uint32_t length) override {
		if (length > size - position)
			throw std::runtime_error("read past the end");
		for (uint64_t i = 0; i < 3; ++i) {
			uint64_t at = size - 3 + i;
			if (at >= position && at < position + length)
				buffer[at - position] = "end"[i];
		}
		position += length;
		return length;
	}
	uint64_t AvailableBytes() override { return size - position; }
	void Seek(int64_t, int32_t) override {}
	uint64_t Position() override { return position; }
	int64_t UnixModifiedTime() override { return 0; }
	std::string FilePath() override { return "huge"; }
	uint64_t Size() override { return size; }

	uint64_t size;
	uint64_t position = 0;
};

class CountingSink : public IO::FileOutputStream {
public:
	bool IsClosed() override { return closed; }
	void Close() override { closed = true; }
	std::unique_ptr<IO::Stream> Clone() override { return nullptr; }
	void Flush() override { ++flushes; }
	uint64_t Write(const uint8_t* buffer, uint32_t length) override {
		written += length;
		for (uint32_t i = length > 3 ? length - 3 : 0; i < length; ++i) {
			tail.push_back(static_cast<char>(buffer[i]));
			if (tail.size() > 3)
				tail.erase(0, 1);
		}
		return length;
	}
	void Seek(int64_t, int32_t) override {}
	uint64_t Position() override { return written; }
	int64_t UnixModifiedTime() override { return 0; }
	std::string FilePath() override { return "sink"; }
	uint64_t Size() override { return written; }

	uint64_t written = 0;
	std::string tail;
	int flushes = 0;
	bool closed = false;
};

class HugeFilesystem : public IO::StdFilesystem {
public:
	std::shared_ptr<IO::FileInputStream> OpenFileForRead(std::string_view) override { return std::make_shared<HugeSource>(size); }
	std::shared_ptr<IO::FileOutputStream> OpenFileForWrite(std::string_view) override { return sink = std::make_shared<CountingSink>(); }

	uint64_t size = (uint64_t(4) << 30) + 3;
	std::shared_ptr<CountingSink> sink;
};

TEST(Util, CopyOfFourGibibytesAndMoreIsExactThenFlushedAndClosed) {
	HugeFilesystem fs;
	IO::Util::CopyFileFromFilesystems(fs, "/virtual/src", fs, "/virtual/dst");
	EXPECT_EQ(fs.sink->written, fs.size);
	EXPECT_EQ(fs.sink->tail, "end");
	EXPECT_EQ(fs.sink->flushes, 1);
	EXPECT_TRUE(fs.sink->closed);
}

// A task that records what it was told.
struct RecordedTask {
	RecordedTask() {
		watch = task->OnChange().Add([this](Core::Task<int>* changed) {
			if (progress.empty() || changed->Progress() != progress.back() || changed->IsIndeterminate())
				progress.push_back(changed->Progress());
			if (status.empty() || changed->Status() != status.back())
				status.push_back(changed->Status());
		});
	}
	std::shared_ptr<Core::Task<int>> task = std::make_shared<Core::Task<int>>([](Core::TaskInterface*) { return 0; });
	std::vector<float> progress;
	std::vector<std::string> status;
	Core::CallbackHandle watch;
};

TEST(Util, BytesFromInputStreamReadsInChunksReportingProgress) {
	TempDir dir;
	std::string bytes = IOTest::Pattern(10000);
	IOTest::WriteFile(dir / "f", bytes);
	IO::OSFilesystem fs;
	auto in = fs.OpenFileForRead(dir / "f");
	RecordedTask recorded;
	recorded.task->SetProgress(0.5f);
	Core::BytesView view = IO::Util::BytesFromInputStream(*in, 10000, recorded.task.get());
	EXPECT_EQ(std::string(view.begin(), view.end()), bytes);
	EXPECT_THAT(recorded.progress, testing::Pointwise(testing::FloatEq(), std::vector<float>{0.5f, 0.0f, 0.4096f, 0.8192f, 1.0f}));

	in->Seek(100, SEEK_SET);
	EXPECT_EQ(IO::Util::AllBytesFromInputStream(*in).size(), 9900u);
	EXPECT_TRUE(IO::Util::BytesFromInputStream(*in, 0).empty());
}

TEST(Util, LoadFileMapsOrReads) {
	TempDir dir;
	IOTest::WriteFile(dir / "f", "contents");
	IO::OSFilesystem fs;
	for (bool noMemoryMap : {false, true}) {
		Core::BytesView view = IO::Util::LoadFile(fs, dir / "f", nullptr, noMemoryMap);
		EXPECT_EQ(std::string(view.begin(), view.end()), "contents");
	}
	EXPECT_THROW(IO::Util::LoadFile(fs, dir / "missing"), IO::Filesystem::Error);
}

TEST(Util, XMLDocumentsLoadAndSyntaxErrorsCarryTheParserText) {
	TempDir dir;
	IOTest::WriteFile(dir / "good.xml", "<a><b>text</b></a>");
	IOTest::WriteFile(dir / "bad.xml", "<a>");
	IO::OSFilesystem fs;
	auto document = IO::Util::LoadXMLDocument(fs, dir / "good.xml");
	EXPECT_STREQ(document->RootElement()->FirstChildElement("b")->GetText(), "text");

	RecordedTask recorded;
	std::string error = ErrorOf<std::runtime_error>([&] { IO::Util::LoadXMLDocument(fs, dir / "bad.xml", recorded.task.get()); });
	tinyxml2::XMLDocument reference;
	reference.Parse("<a>");
	EXPECT_EQ(error, reference.ErrorStr());
	EXPECT_EQ(recorded.status, (std::vector<std::string>{"Loading bad.xml into memory", "Parsing bad.xml"}));
	EXPECT_TRUE(recorded.task->IsIndeterminate());
}

} // namespace

namespace {

// Delivers at most `step` bytes per read from a pattern of `size` bytes, then nothing.
class TricklingSource : public HugeSource {
public:
	TricklingSource(uint64_t size, uint32_t step) : HugeSource(size), step(step) {}
	uint64_t Read(uint8_t* buffer, uint32_t length) override {
		uint64_t n = std::min<uint64_t>({length, step, size - position});
		for (uint64_t i = 0; i < n; ++i)
			buffer[i] = static_cast<uint8_t>(position + i);
		position += n;
		return n;
	}
	uint32_t step;
};

TEST(Util, ShortReadsAreRepeatedAndAnEmptyReadFails) {
	for (uint64_t size : {uint64_t(10000), uint64_t(5) << 20}) {
		TricklingSource trickle(size, 1000);
		Core::BytesView view = IO::Util::BytesFromInputStream(trickle, size);
		ASSERT_EQ(view.size(), size);
		for (size_t i = 0; i < view.size(); ++i)
			ASSERT_EQ(view.data()[i], static_cast<uint8_t>(i)) << i;
	}

	TricklingSource skipped(10000, 3000);
	RecordedTask recorded;
	recorded.task->SetProgress(0.5f);
	IO::Util::SkipInputStream(skipped, 9000, recorded.task.get());
	EXPECT_EQ(skipped.position, 9000u);
	EXPECT_THAT(recorded.progress, testing::Pointwise(testing::FloatEq(), std::vector<float>{0.5f, 0.0f, 4096.0f / 9000, 8192.0f / 9000, 1.0f}));

	TricklingSource dry(100, 1000);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { IO::Util::BytesFromInputStream(dry, 200); }),
	          "Unable to read 100 bytes: the stream delivered 0");
}

} // namespace
