// The streamed buffer's chunk cache, bookmarks, duration and its lock.
#include "Frames/CaptureTestSupport.h"

#include "Frames/EthernetFrame.h"
#include "Frames/PCAPBuffer.h"

#include <atomic>
#include <random>
#include <thread>

namespace {

using FramesTest::CaptureFiles;
using FramesTest::ErrorOf;

// Frames numbered by their index (the timestamp), bookmarks 0, 1, ... per chunk; ReadFrames can
// be made to fail or to return empty entries.
class NumberedBuffer final : public Frames::StreamedBuffer {
public:
	NumberedBuffer(uint64_t frames, uint64_t chunkSize) : StreamedBuffer(chunkSize) {
		frameCount = frames;
		for (uint64_t k = 0; k <= frames / chunkSize; ++k)
			AddBookmark(k);
		UpdateChunkCounts();
	}

	std::shared_ptr<Frames::SourceIdentifier> Identifer() override { return source; }
	std::vector<std::shared_ptr<Frames::NetworkIdentifier>> Networks() override { return {}; }
	bool IsPrepared() override { return true; }
	void Prepare(Core::TaskInterface*) override {}
	std::string TypeString() override { return "NUMBERED"; }
	std::string FileName() override { return "numbered"; }

	bool fail = false;
	bool empty = false;
	std::vector<uint64_t> reads;

protected:
	std::vector<std::shared_ptr<Frames::NetworkEvent>> ReadFrames(uint64_t chunk, uint64_t count) override {
		const uint64_t bookmark = GetBookmark(chunk);
		if (fail)
			throw std::runtime_error("Unable to read 16 bytes from numbered");
		reads.push_back(chunk);
		std::vector<std::shared_ptr<Frames::NetworkEvent>> frames;
		for (uint64_t i = 0; i < count; ++i)
			frames.push_back(empty ? nullptr
			                       : Frames::EthernetFrame::New({}, Runtime::Timestamp(std::chrono::nanoseconds(bookmark * ChunkSize() + i)),
			                                                    source, nullptr, 0));
		return frames;
	}

private:
	std::shared_ptr<Frames::SourceIdentifier> source = Frames::BufferFileSourceIdentifier::New("numbered");
};

int64_t Number(const std::shared_ptr<Frames::NetworkEvent>& event) { return event->Timestamp().NanosSince1Jan2007().count(); }

TEST(StreamedBuffer, KeepsTheThreeLastChunksInUseOrder) {
	NumberedBuffer buffer(7, 2);
	EXPECT_EQ(Number(buffer.GetFrame(0)), 0);
	auto kept = buffer.GetFrame(1);
	EXPECT_EQ(Number(buffer.GetFrame(2)), 2);
	EXPECT_EQ(Number(buffer.GetFrame(5)), 5);
	EXPECT_EQ(buffer.CachedChunks(), (std::vector<uint64_t>{2, 1, 0}));
	EXPECT_EQ(Number(buffer.GetFrame(1)), 1); // a hit on 0 changes places with the front
	EXPECT_EQ(buffer.CachedChunks(), (std::vector<uint64_t>{0, 1, 2}));
	EXPECT_EQ(Number(buffer.GetFrame(6)), 6); // loading 3 drops 2, not 1
	EXPECT_EQ(buffer.CachedChunks(), (std::vector<uint64_t>{3, 0, 1}));
	EXPECT_EQ(buffer.reads, (std::vector<uint64_t>{0, 1, 2, 3}));
	EXPECT_EQ(Number(kept), 1); // frames outlive their chunk

	EXPECT_EQ(ErrorOf([&] { buffer.GetFrame(7); }), "Read past the end?");
	EXPECT_THROW(buffer.GetFrame(9), std::out_of_range);
	EXPECT_EQ(buffer.CachedChunks(), (std::vector<uint64_t>{3, 0, 1}));
	buffer.fail = true;
	EXPECT_EQ(ErrorOf([&] { buffer.GetFrame(4); }), "Unable to read 16 bytes from numbered");
	EXPECT_EQ(buffer.CachedChunks(), (std::vector<uint64_t>{3, 0, 1})); // a failed read changes nothing
	EXPECT_EQ(Number(buffer.GetFrame(0)), 0);                            // hits need no read
	EXPECT_EQ(buffer.Duration().count(), 6);
}

TEST(StreamedBuffer, EdgesOfTheFrameCount) {
	NumberedBuffer exact(4, 2); // the last chunk is empty
	EXPECT_EQ(Number(exact.GetFrame(3)), 3);
	EXPECT_EQ(ErrorOf([&] { exact.GetFrame(4); }), "Read past the end?");
	EXPECT_EQ(ErrorOf([&] { exact.GetFrame(4); }), "Read past the end?"); // cached or not
	EXPECT_THROW(exact.GetFrame(6), std::out_of_range);

	NumberedBuffer none(0, 2);
	EXPECT_EQ(none.Duration().count(), 0);
	EXPECT_EQ(ErrorOf([&] { none.GetFrame(0); }), "Read past the end?");
	NumberedBuffer one(1, 2);
	EXPECT_EQ(one.Duration().count(), 0);
	EXPECT_EQ(Number(one.GetFrame(0)), 0);

	NumberedBuffer empty(3, 2);
	empty.empty = true;
	EXPECT_EQ(ErrorOf([&] { empty.Duration(); }), "Could not read first frame of buffer");
	EXPECT_EQ(empty.GetFrame(1), nullptr);
}

// Many threads index one buffer at once and see what one thread sees.
TEST_F(CaptureFiles, ManyThreadsReadOneBuffer) {
	auto buffer = OpenWith<Frames::PCAPBuffer>(Data("pcap_doip_uds/scapy__doip.pcap"), 16);
	const auto expected = FramesTest::Records(*buffer);
	auto reopened = OpenWith<Frames::PCAPBuffer>(Data("pcap_doip_uds/scapy__doip.pcap"), 16);
	std::atomic<bool> stop{false};
	std::atomic<int> mismatches{0}, reads{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; ++t)
		threads.emplace_back([&, t] {
			std::mt19937 random(t);
			std::uniform_int_distribution<uint64_t> pick(0, expected.size() - 1);
			while (!stop.load()) {
				const uint64_t i = pick(random);
				auto frame = Frames::InterfaceCast<Frames::Frame>(reopened->GetFrame(i));
				if (!frame || frame->Timestamp().NanosSince1Jan2007().count() != expected[i].time ||
				    frame->Data().ToVector() != expected[i].bytes)
					++mismatches;
				if (i % 50 == 0)
					reopened->Duration();
				++reads;
			}
		});
	std::this_thread::sleep_for(std::chrono::seconds(2));
	stop = true;
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(mismatches.load(), 0);
	EXPECT_GT(reads.load(), 0);
}

} // namespace
