// QMB capture files, written and read, against python-can's BLF writer and reader on the same
// frames (bench/QMBBench.py, system python3, timed out of process):
//   - write: 1 M CAN and CAN FD frames on four networks appended to a new file (goal: at least
//     3 M records/s and 6x python-can's BLFWriter);
//   - read: the written file opened, prepared and every frame read (goal: at least 2 M
//     records/s and 3x python-can's BLFReader).
// The frames are half classic CAN (0 to 8 bytes), half CAN FD with bit-rate switch (8 to 64
// bytes), random, seeded. Before timing, the file read back is checked against the frames (count,
// identifiers and bytes). Files live in /tmp/tarqo-qmb-bench (never committed). Counters:
// records_per_s, and peer_records_per_s with the peer's rate.
#include <benchmark/benchmark.h>

#include "Core/Application.h"
#include "Frames/BasicCANFrame.h"
#include "Frames/CANFrame.h"
#include "Frames/QMBBuffer.h"
#include "Frames/QMBWritableBuffer.h"
#include "Frames/FramesTestSupport.h"
#include "IO/Module.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path benchDir = "/tmp/tarqo-qmb-bench";
constexpr uint64_t frameCount = 1'000'000;

std::shared_ptr<Core::Application> App() {
	static const auto app = [] {
		auto made = Core::Application::New();
		made->Initialize(false, "");
		return made;
	}();
	return app;
}

const std::vector<std::shared_ptr<Frames::Frame>>& Frames() {
	static const auto frames = [] {
		std::mt19937_64 random(2026);
		auto source = std::make_shared<FramesTest::TestSourceIdentifier>("bench");
		std::vector<std::shared_ptr<Frames::NetworkIdentifier>> networks;
		for (int n = 0; n < 4; ++n)
			networks.push_back(std::make_shared<FramesTest::TestNetworkIdentifier>(source, Frames::FrameType::CAN, "CAN " + std::to_string(n)));
		const uint8_t fdLengths[] = {8, 12, 16, 32, 64};
		std::vector<std::shared_ptr<Frames::Frame>> made;
		made.reserve(frameCount);
		int64_t t = 1'000'000'000'000;
		for (uint64_t i = 0; i < frameCount; ++i) {
			t += static_cast<int64_t>(random() % 1'000'000);
			const bool extended = random() & 1;
			const uint32_t id = static_cast<uint32_t>(random() & (extended ? 0x1FFFFFFF : 0x7FF));
			const bool fd = i % 2;
			const std::size_t length = fd ? fdLengths[random() % 5] : random() % 9;
			std::vector<uint8_t> data(length);
			for (auto& b : data)
				b = static_cast<uint8_t>(random());
			uint8_t flags = extended ? Frames::BasicCANFrame::Extended : 0;
			if (fd)
				flags |= Frames::BasicCANFrame::CANFD | Frames::BasicCANFrame::BaudrateSwitchFlag;
			const uint8_t dlc = static_cast<uint8_t>(length <= 8 ? length : length <= 12 ? 9 : length <= 16 ? 10 : length <= 32 ? 13 : 15);
			made.push_back(std::make_shared<Frames::BasicCANFrame>(Core::BytesView::Owning(std::move(data)),
			                                                       Runtime::Timestamp(std::chrono::nanoseconds(t)), source,
			                                                       networks[i % 4], id, 0, dlc, flags));
		}
		return made;
	}();
	return frames;
}

void Write(const fs::path& path) {
	auto writer = Frames::QMBWritableBuffer::Open(App().get(), IO::Module::OSFilesystem(), path.string());
	for (const auto& frame : Frames())
		writer->Append(frame);
}

// Opens and reads every frame; the sum of the payload lengths.
uint64_t OpenAndRead(const fs::path& path, uint64_t* frames = nullptr) {
	auto buffer = Frames::QMBBuffer::Open(App().get(), IO::Module::OSFilesystem(), path.string(), 100000)->Execute();
	uint64_t bytes = 0;
	const uint64_t n = buffer->NumberOfFrames();
	for (uint64_t i = 0; i < n; ++i)
		if (auto frame = Frames::InterfaceCast<Frames::Frame>(buffer->GetFrame(i)))
			bytes += frame->PeekData().size();
	if (frames)
		*frames = n;
	return bytes;
}

const fs::path& ReadFile() {
	static const fs::path path = [] {
		fs::create_directories(benchDir);
		auto written = benchDir / "read.qmb";
		Write(written);
		return written;
	}();
	return path;
}

bool CheckedAgainstFrames() {
	auto buffer = Frames::QMBBuffer::Open(App().get(), IO::Module::OSFilesystem(), ReadFile().string(), 100000)->Execute();
	if (buffer->NumberOfFrames() != Frames().size())
		return false;
	for (uint64_t i = 0; i < buffer->NumberOfFrames(); ++i) {
		auto out = Frames::InterfaceCast<Frames::CANFrame>(buffer->GetFrame(i));
		auto in = Frames::InterfaceCast<Frames::CANFrame>(Frames()[i].get());
		if (!out || out->ArbID() != in->ArbID() || out->IsCANFD() != in->IsCANFD() || out->Data().ToVector() != in->Data().ToVector())
			return false;
	}
	return true;
}

// The peer's figures: messages, BLF write seconds, BLF read seconds, on the same frames.
struct Peer {
	double writeRate = 0, readRate = 0;
};
const Peer& PeerFigures() {
	static const Peer peer = [] {
		fs::create_directories(benchDir);
		const auto frames = benchDir / "frames.bin";
		{
			std::ofstream out(frames, std::ios::binary);
			for (const auto& frame : Frames()) {
				auto can = Frames::InterfaceCast<Frames::CANFrame>(frame.get());
				const int64_t t = frame->Timestamp().NanosSince1Jan2007().count();
				const uint32_t id = can->ArbID();
				const uint8_t head[3] = {static_cast<uint8_t>(can->IsExtended() | (can->IsCANFD() << 1) | (can->BaudrateSwitch() << 2)),
				                         static_cast<uint8_t>(frame->PeekData().size()), 0};
				out.write(reinterpret_cast<const char*>(&t), 8);
				out.write(reinterpret_cast<const char*>(&id), 4);
				out.write(reinterpret_cast<const char*>(head), 2);
				out.write(reinterpret_cast<const char*>(frame->PeekData().data()), static_cast<std::streamsize>(frame->PeekData().size()));
			}
		}
		const auto script = fs::path(__FILE__).parent_path() / "QMBBench.py";
		const std::string command = "/usr/bin/python3 " + script.string() + " " + frames.string() + " " + (benchDir / "peer.blf").string();
		std::string output;
		if (FILE* pipe = ::popen(command.c_str(), "r")) {
			char buffer[256];
			while (std::fgets(buffer, sizeof buffer, pipe))
				output += buffer;
			::pclose(pipe);
		}
		std::istringstream in(output);
		double count = 0, writeSeconds = 0, readSeconds = 0;
		Peer figures;
		if (in >> count >> writeSeconds >> readSeconds && writeSeconds > 0 && readSeconds > 0)
			figures = {count / writeSeconds, count / readSeconds};
		return figures;
	}();
	return peer;
}

void Report(benchmark::State& state, double peerRate) {
	state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(frameCount) * state.iterations(), benchmark::Counter::kIsRate);
	state.counters["peer_records_per_s"] = peerRate;
}

void BM_QMBWrite(benchmark::State& state) {
	Frames();
	fs::create_directories(benchDir);
	for (auto _ : state)
		Write(benchDir / "write.qmb");
	Report(state, PeerFigures().writeRate);
}

void BM_QMBOpenAndRead(benchmark::State& state) {
	if (!CheckedAgainstFrames()) {
		state.SkipWithError("the file read back differs from the frames written");
		return;
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(OpenAndRead(ReadFile()));
	Report(state, PeerFigures().readRate);
}

BENCHMARK(BM_QMBWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_QMBOpenAndRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
