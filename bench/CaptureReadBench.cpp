// Capture-file readers, opening and reading every frame, against their peers:
//   - PCAP and PCAPNG: 1 M frames repeating scapy__doip.pcap, against a libpcap pcap_next_ex
//     loop over the same file in the same binary (goal: at least 0.8x libpcap's rate);
//   - ASC: 200 k and 5 M CAN / CAN FD lines written by python-can's ASCWriter, against
//     python-can's ASCReader timed out of process (bench/CaptureReadBench.py; goal: at least
//     20x, 5 M frames/s).
// The files are generated into /tmp/tarqo-capture-bench (kept for later runs, never committed).
// Before timing, each reader's frames are checked against the peer's (count and bytes for the
// packet captures, count for ASC). Counter frames_per_s carries the figures.
#include <benchmark/benchmark.h>

#include "Core/Application.h"
#include "Frames/ASCBuffer.h"
#include "Frames/Frame.h"
#include "Frames/PCAPBuffer.h"
#include "Frames/PCAPNGBuffer.h"
#include "IO/Module.h"

#include <pcap/pcap.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path benchDir = "/tmp/tarqo-capture-bench";
constexpr uint64_t pcapFrames = 1'000'000;

fs::path SourceDir() {
	return fs::path(__FILE__).parent_path().parent_path();
}

std::vector<std::vector<uint8_t>> TemplateFrames() {
	const auto path = SourceDir() / ".." / "shared" / "testdata" / "pcap_doip_uds" / "scapy__doip.pcap";
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (file.size() < 24)
		throw std::runtime_error("missing " + path.string());
	std::vector<std::vector<uint8_t>> frames;
	for (std::size_t at = 24; at + 16 <= file.size();) {
		uint32_t captured;
		std::memcpy(&captured, file.data() + at + 8, 4);
		frames.emplace_back(file.begin() + at + 16, file.begin() + at + 16 + captured);
		at += 16 + captured;
	}
	return frames;
}

void Put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

const fs::path& PcapFile() {
	static const fs::path path = [] {
		fs::create_directories(benchDir);
		auto path = benchDir / "doip-1M.pcap";
		if (fs::exists(path))
			return path;
		const auto frames = TemplateFrames();
		std::ofstream out(path, std::ios::binary);
		for (uint32_t v : {0xA1B2C3D4u, 0x00040002u, 0u, 0u, 65535u, 1u})
			Put32(out, v);
		for (uint64_t i = 0; i < pcapFrames; ++i) {
			const auto& frame = frames[i % frames.size()];
			Put32(out, static_cast<uint32_t>(1700000000 + i / 1000));
			Put32(out, static_cast<uint32_t>(i % 1000 * 1000));
			Put32(out, static_cast<uint32_t>(frame.size()));
			Put32(out, static_cast<uint32_t>(frame.size()));
			out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
		}
		return path;
	}();
	return path;
}

const fs::path& PcapngFile() {
	static const fs::path path = [] {
		fs::create_directories(benchDir);
		auto path = benchDir / "doip-1M.pcapng";
		if (fs::exists(path))
			return path;
		const auto frames = TemplateFrames();
		std::ofstream out(path, std::ios::binary);
		for (uint32_t v : {0x0A0D0D0Au, 28u, 0x1A2B3C4Du, 1u, 0xFFFFFFFFu, 0xFFFFFFFFu, 28u})
			Put32(out, v);
		for (uint32_t v : {1u, 20u, 1u, 65535u, 20u})
			Put32(out, v);
		for (uint64_t i = 0; i < pcapFrames; ++i) {
			const auto& frame = frames[i % frames.size()];
			const uint32_t padded = (static_cast<uint32_t>(frame.size()) + 3) & ~3u;
			const uint64_t ticks = (1700000000ull + i / 1000) * 1000000 + i % 1000 * 1000;
			for (uint32_t v : {6u, 32 + padded, 0u, static_cast<uint32_t>(ticks >> 32), static_cast<uint32_t>(ticks),
			                   static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())})
				Put32(out, v);
			out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
			out.write("\0\0\0", padded - frame.size());
			Put32(out, 32 + padded);
		}
		return path;
	}();
	return path;
}

std::string Run(const std::string& command) {
	std::string output;
	FILE* pipe = ::popen(command.c_str(), "r");
	if (!pipe)
		return output;
	char buffer[4096];
	std::size_t n;
	while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
		output.append(buffer, n);
	::pclose(pipe);
	return output;
}

std::string Peer() { return "/usr/bin/python3 " + (SourceDir() / "bench" / "CaptureReadBench.py").string(); }

fs::path AscFile(uint64_t count) {
	fs::create_directories(benchDir);
	auto path = benchDir / ("can-" + std::to_string(count) + ".asc");
	if (!fs::exists(path))
		Run(Peer() + " write " + std::to_string(count) + " " + path.string());
	return path;
}

std::shared_ptr<Core::Application> App() {
	static const auto app = [] {
		auto made = Core::Application::New();
		made->Initialize(false, "");
		return made;
	}();
	return app;
}

template <typename R>
std::shared_ptr<Frames::Buffer> OpenBuffer(const fs::path& path) {
	return R::Open(App().get(), IO::Module::OSFilesystem(), path.string(), 100000)->Execute();
}

// Opens and reads every frame; the sum of the bytes' lengths.
template <typename R>
uint64_t OpenAndRead(const fs::path& path, uint64_t* frames = nullptr) {
	auto buffer = OpenBuffer<R>(path);
	uint64_t bytes = 0;
	const uint64_t n = buffer->NumberOfFrames();
	for (uint64_t i = 0; i < n; ++i)
		if (auto frame = Frames::InterfaceCast<Frames::Frame>(buffer->GetFrame(i)))
			bytes += frame->PeekData().size();
	if (frames)
		*frames = n;
	return bytes;
}

uint64_t LibpcapRead(const fs::path& path, uint64_t* frames = nullptr) {
	char error[PCAP_ERRBUF_SIZE];
	pcap_t* handle = pcap_open_offline(path.c_str(), error);
	if (!handle)
		throw std::runtime_error(error);
	pcap_pkthdr* header;
	const u_char* data;
	uint64_t bytes = 0, n = 0;
	while (pcap_next_ex(handle, &header, &data) == 1) {
		bytes += header->caplen;
		++n;
	}
	pcap_close(handle);
	if (frames)
		*frames = n;
	return bytes;
}

void Report(benchmark::State& state, uint64_t frames) {
	state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames) * state.iterations(), benchmark::Counter::kIsRate);
}

template <typename R>
void BM_Capture(benchmark::State& state, const fs::path& (*file)()) {
	uint64_t frames = 0, peerFrames = 0;
	const uint64_t bytes = OpenAndRead<R>(file(), &frames);
	if (bytes != LibpcapRead(file(), &peerFrames) || frames != peerFrames || frames != pcapFrames) {
		state.SkipWithError("frames differ from libpcap's");
		return;
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(OpenAndRead<R>(file()));
	Report(state, frames);
}

void BM_PCAP(benchmark::State& state) { BM_Capture<Frames::PCAPBuffer>(state, PcapFile); }
void BM_PCAPNG(benchmark::State& state) { BM_Capture<Frames::PCAPNGBuffer>(state, PcapngFile); }

void BM_Libpcap(benchmark::State& state, const fs::path& (*file)()) {
	for (auto _ : state)
		benchmark::DoNotOptimize(LibpcapRead(file()));
	Report(state, pcapFrames);
}

void BM_ASC(benchmark::State& state) {
	const uint64_t count = static_cast<uint64_t>(state.range(0));
	const auto path = AscFile(count);
	uint64_t frames = 0;
	OpenAndRead<Frames::ASCBuffer>(path, &frames);
	if (frames != count) {
		state.SkipWithError("frame count differs from the lines python-can wrote");
		return;
	}
	for (auto _ : state)
		benchmark::DoNotOptimize(OpenAndRead<Frames::ASCBuffer>(path));
	Report(state, frames);
}

// python-can's ASCReader over the same file, timed out of process (one run per iteration).
void BM_PythonCanASCReader(benchmark::State& state) {
	const auto path = AscFile(static_cast<uint64_t>(state.range(0)));
	double seconds = 0;
	uint64_t messages = 0;
	for (auto _ : state) {
		std::istringstream in(Run(Peer() + " read " + path.string()));
		double run = 0;
		in >> messages >> run;
		seconds += run;
		state.SetIterationTime(run);
	}
	if (messages != static_cast<uint64_t>(state.range(0)))
		state.SkipWithError("python-can read another count");
	state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(messages) * state.iterations() / seconds);
}

BENCHMARK(BM_PCAP)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libpcap, pcap, PcapFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCAPNG)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libpcap, pcapng, PcapngFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ASC)->Arg(200000)->Arg(5000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonCanASCReader)->Arg(200000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
