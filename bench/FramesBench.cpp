// Frames hot paths (frame matchers, Ethernet frame builders) against their peers:
//   - CAN id/mask predicate vs libpcap's pcap_offline_filter with "link[0:4] & 0x700 = 0x100"
//     on the same 1 M frames as DLT_CAN_SOCKETCAN records;
//   - Ethernet 64-byte masked-prefix predicate vs pcap_offline_filter with the equivalent
//     sixteen "ether[i:4] & mask = pattern" terms on the same 1 M frames;
//   - building Eth/IPv4/UDP with both checksums and BuildFrame vs scapy's bytes(Ether()/IP()/
//     UDP()/payload), timed out of process with the system python3 (skipped when absent).
// Goals: CAN <= 15 ns, Ethernet <= 30 ns, both no slower than libpcap; build <= 1 us and >= 10x
// scapy. The counter ns_per_frame carries the figures (per frame matched, per frame built).
#include <benchmark/benchmark.h>

#include "Frames/CANFrame.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/EthernetFrame.h"
#include "Frames/EthernetFrameBuilder/Builders.h"
#include "Frames/HelloFrame.h"
#include "Frames/Predicate.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t FrameCount = 1'000'000;

// A received classic CAN frame as a source delivers it: one allocation, fields and the eight
// payload bytes inline, read-only once published.
class ReceivedCANFrame final : public Frames::CANFrame {
public:
	ReceivedCANFrame(uint32_t id, uint8_t dlc, const std::vector<uint8_t>& bytes) : id(id), dlc(dlc) {
		length = static_cast<uint8_t>(std::min<std::size_t>(bytes.size(), payload.size()));
		std::memcpy(payload.data(), bytes.data(), length);
	}
	std::shared_ptr<Frames::NetworkEvent> Clone() const override { return std::make_shared<ReceivedCANFrame>(*this); }
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<Frames::SourceIdentifier> GetSource() const override { return nullptr; }
	std::shared_ptr<Frames::NetworkIdentifier> GetNetwork() const override { return nullptr; }
	Core::BytesView Data() const override { return Core::BytesView(shared_from_this(), payload.data(), length); }
	Core::BytesView PeekData() const override { return Core::BytesView(payload.data(), length); }
	Frames::FrameType GetType() const override { return Frames::FrameType::CAN; }
	void SetArbitrary(uint16_t v) override { arbitrary.Store(v); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }
	uint32_t ArbID() const override { return id; }
	uint8_t DLC() const override { return dlc; }
	bool IsRemote() const override { return false; }
	bool IsExtended() const override { return false; }
	bool IsCANFD() const override { return false; }
	bool BaudrateSwitch() const override { return false; }

	ReceivedCANFrame(const ReceivedCANFrame& other)
	    : Frames::CANFrame(other), id(other.id), dlc(other.dlc), length(other.length), payload(other.payload),
	      timestamp(other.timestamp) {}

private:
	uint32_t id;
	uint8_t dlc;
	uint8_t length = 0;
	std::array<uint8_t, 8> payload{};
	Frames::AtomicTimestamp timestamp;
	Frames::AtomicArbitrary arbitrary;
};

struct CANSet {
	std::vector<std::shared_ptr<Frames::NetworkEvent>> events;
	std::vector<std::array<uint8_t, 16>> records; // DLT_CAN_SOCKETCAN: big-endian id, len, pad, res0, res1, data[8]
	std::size_t expectedMatches = 0;
};

const CANSet& CANFrames() {
	static const CANSet set = [] {
		CANSet s;
		std::mt19937 random(26);
		s.events.reserve(FrameCount);
		s.records.reserve(FrameCount);
		for (std::size_t i = 0; i < FrameCount; ++i) {
			const uint32_t id = random() & 0x7FF;
			std::vector<uint8_t> data(8);
			for (auto& b : data)
				b = static_cast<uint8_t>(random());
			std::array<uint8_t, 16> record{};
			record[0] = static_cast<uint8_t>(id >> 24);
			record[1] = static_cast<uint8_t>(id >> 16);
			record[2] = static_cast<uint8_t>(id >> 8);
			record[3] = static_cast<uint8_t>(id);
			record[4] = 8;
			std::memcpy(record.data() + 8, data.data(), 8);
			s.records.push_back(record);
			s.events.push_back(std::make_shared<ReceivedCANFrame>(id, 8, data));
			if ((id & 0x700) == 0x100)
				++s.expectedMatches;
		}
		return s;
	}();
	return set;
}

// The 64-byte pattern and mask: an IPv4/UDP frame to one host and port, with some bits free.
struct EthernetPattern {
	std::vector<uint8_t> data;
	std::vector<uint8_t> mask;
};

const EthernetPattern& Pattern() {
	static const EthernetPattern pattern = [] {
		auto udp = Frames::EthernetFrameBuilder::FrameBuilder()
		               .DestinationMACAddress("02:00:00:00:00:02")
		               .EtherType(Frames::EthernetFrameBuilder::FrameBuilder::EtherTypes::IPv4)
		               .IPv4()
		               .TimeToLive(64)
		               .DestinationIPAddress("10.0.0.2")
		               .UDP();
		udp.DestinationPort(13400).AppendPayload(Core::BytesView::Owning(std::vector<uint8_t>(22, 0x5A)));
		EthernetPattern p{udp.GetBytes(), udp.GetMask()};
		p.data.resize(64, 0);
		p.mask.resize(64, 0);
		p.mask[63] = 0xF0; // a partial byte at the end
		p.data[63] = 0x50;
		return p;
	}();
	return pattern;
}

struct EthernetSet {
	std::vector<std::shared_ptr<Frames::NetworkEvent>> events;
	std::vector<uint8_t> block;                             // libpcap's copy of the bytes
	std::vector<std::pair<const uint8_t*, std::size_t>> packets; // into block
	std::size_t expectedMatches = 0;
};

// The frames' bytes lie in one block shared by the frames (as a capture reader's chunk is), the
// frame objects one after the other; libpcap gets the same bytes in a block of its own.
const EthernetSet& EthernetFrames() {
	static const EthernetSet set = [] {
		EthernetSet s;
		const auto& pattern = Pattern();
		std::mt19937 random(27);
		std::vector<std::size_t> lengths(FrameCount);
		std::size_t total = 0;
		for (auto& length : lengths)
			total += length = 64 + random() % 64;
		auto block = std::make_shared<std::vector<uint8_t>>(total);
		std::size_t at = 0;
		for (std::size_t i = 0; i < FrameCount; ++i) {
			uint8_t* bytes = block->data() + at;
			for (std::size_t j = 0; j < lengths[i]; ++j)
				bytes[j] = static_cast<uint8_t>(random());
			// Half of the frames agree with the pattern wherever the mask is set; each of the
			// others disagrees in one masked bit, anywhere in the 64 bytes.
			const bool match = random() % 2 == 0;
			for (std::size_t j = 0; j < 64; ++j)
				bytes[j] = static_cast<uint8_t>((bytes[j] & ~pattern.mask[j]) | (pattern.data[j] & pattern.mask[j]));
			if (!match) {
				std::size_t j;
				do
					j = random() % 64;
				while (pattern.mask[j] == 0);
				bytes[j] ^= static_cast<uint8_t>(pattern.mask[j] & -pattern.mask[j]);
			} else {
				++s.expectedMatches;
			}
			at += lengths[i];
		}
		s.block = *block;
		s.events.reserve(FrameCount);
		s.packets.reserve(FrameCount);
		at = 0;
		for (std::size_t i = 0; i < FrameCount; ++i) {
			s.events.push_back(Frames::EthernetFrame::New(Core::BytesView(block, block->data() + at, lengths[i]), {}, nullptr,
			                                              nullptr, 0));
			s.packets.emplace_back(s.block.data() + at, lengths[i]);
			at += lengths[i];
		}
		return s;
	}();
	return set;
}

struct CompiledFilter {
	bpf_program program{};
	pcap_t* handle = nullptr;
	CompiledFilter(int linkType, const std::string& expression) {
		handle = pcap_open_dead(linkType, 65535);
		if (pcap_compile(handle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0)
			throw std::runtime_error(std::string("pcap_compile: ") + pcap_geterr(handle));
	}
	~CompiledFilter() {
		pcap_freecode(&program);
		pcap_close(handle);
	}
};

// Runs `pass` (one walk over every frame) per iteration; the counter ns_per_frame is the
// wall-clock time per frame, the figure the goals name.
template <typename Pass>
void Timed(benchmark::State& state, std::size_t frames, Pass&& pass) {
	double seconds = 0;
	for (auto _ : state) {
		const auto start = std::chrono::steady_clock::now();
		pass();
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	const double total = static_cast<double>(state.iterations()) * static_cast<double>(frames);
	state.SetItemsProcessed(static_cast<int64_t>(total));
	state.counters["ns_per_frame"] = seconds * 1e9 / total;
}

void BM_CANIdMaskPredicate(benchmark::State& state) {
	const auto& set = CANFrames();
	Frames::CANFrameBuilder builder;
	builder.ArbIDSet(0x100, 0x700);
	auto predicate = Frames::CANFrameMatcher(builder);
	std::size_t matches = 0;
	Timed(state, set.events.size(), [&] {
		matches = 0;
		for (const auto& event : set.events)
			matches += (*predicate)(event);
		benchmark::DoNotOptimize(matches);
	});
	if (matches != set.expectedMatches)
		state.SkipWithError("wrong answers");
}
BENCHMARK(BM_CANIdMaskPredicate)->Unit(benchmark::kMillisecond);

void BM_CANIdMaskLibpcap(benchmark::State& state) {
	const auto& set = CANFrames();
	CompiledFilter filter(DLT_CAN_SOCKETCAN, "link[0:4] & 0x700 = 0x100");
	pcap_pkthdr header{};
	header.caplen = header.len = 16;
	std::size_t matches = 0;
	Timed(state, set.records.size(), [&] {
		matches = 0;
		for (const auto& record : set.records)
			matches += pcap_offline_filter(&filter.program, &header, record.data()) != 0;
		benchmark::DoNotOptimize(matches);
	});
	if (matches != set.expectedMatches)
		state.SkipWithError("wrong answers");
}
BENCHMARK(BM_CANIdMaskLibpcap)->Unit(benchmark::kMillisecond);

void BM_Ethernet64MaskedPredicate(benchmark::State& state) {
	const auto& set = EthernetFrames();
	const auto& pattern = Pattern();
	auto predicate = Frames::EthernetFrameMatcher(Core::BytesView(pattern.data.data(), pattern.data.size()),
	                                              Core::BytesView(pattern.mask.data(), pattern.mask.size()));
	std::size_t matches = 0;
	Timed(state, set.events.size(), [&] {
		matches = 0;
		for (const auto& event : set.events)
			matches += (*predicate)(event);
		benchmark::DoNotOptimize(matches);
	});
	if (matches != set.expectedMatches)
		state.SkipWithError("wrong answers");
}
BENCHMARK(BM_Ethernet64MaskedPredicate)->Unit(benchmark::kMillisecond);

// The same predicate over the first 1024 frames again and again: the cost of the call itself,
// with the frames in cache (as a frame just received is).
void BM_Ethernet64MaskedPredicateHot(benchmark::State& state) {
	const auto& set = EthernetFrames();
	const auto& pattern = Pattern();
	auto predicate = Frames::EthernetFrameMatcher(Core::BytesView(pattern.data.data(), pattern.data.size()),
	                                              Core::BytesView(pattern.mask.data(), pattern.mask.size()));
	constexpr std::size_t hot = 1024;
	std::size_t matches = 0;
	Timed(state, hot, [&] {
		for (std::size_t i = 0; i < hot; ++i)
			matches += (*predicate)(set.events[i]);
		benchmark::DoNotOptimize(matches);
	});
}
BENCHMARK(BM_Ethernet64MaskedPredicateHot);

void BM_CANIdMaskPredicateHot(benchmark::State& state) {
	const auto& set = CANFrames();
	Frames::CANFrameBuilder builder;
	builder.ArbIDSet(0x100, 0x700);
	auto predicate = Frames::CANFrameMatcher(builder);
	constexpr std::size_t hot = 1024;
	std::size_t matches = 0;
	Timed(state, hot, [&] {
		for (std::size_t i = 0; i < hot; ++i)
			matches += (*predicate)(set.events[i]);
		benchmark::DoNotOptimize(matches);
	});
}
BENCHMARK(BM_CANIdMaskPredicateHot);

std::string EthernetBPF() {
	const auto& pattern = Pattern();
	std::ostringstream expression;
	for (std::size_t i = 0; i < 64; i += 4) {
		uint32_t m = 0, p = 0;
		for (std::size_t j = 0; j < 4; ++j) {
			m = (m << 8) | pattern.mask[i + j];
			p = (p << 8) | (pattern.data[i + j] & pattern.mask[i + j]);
		}
		if (i)
			expression << " and ";
		expression << "ether[" << i << ":4] & 0x" << std::hex << m << " = 0x" << p << std::dec;
	}
	return expression.str();
}

void BM_Ethernet64MaskedLibpcap(benchmark::State& state) {
	const auto& set = EthernetFrames();
	CompiledFilter filter(DLT_EN10MB, EthernetBPF());
	std::size_t matches = 0;
	Timed(state, set.packets.size(), [&] {
		matches = 0;
		for (const auto& [bytes, length] : set.packets) {
			pcap_pkthdr header{};
			header.caplen = header.len = static_cast<bpf_u_int32>(length);
			matches += pcap_offline_filter(&filter.program, &header, bytes) != 0;
		}
		benchmark::DoNotOptimize(matches);
	});
	if (matches != set.expectedMatches)
		state.SkipWithError("wrong answers");
}
BENCHMARK(BM_Ethernet64MaskedLibpcap)->Unit(benchmark::kMillisecond);

void BM_BuildEthIPv4UDP(benchmark::State& state) {
	const auto payload = Core::BytesView::Copy("hello", 5);
	constexpr std::size_t builds = 1000;
	Timed(state, builds, [&] {
		for (std::size_t i = 0; i < builds; ++i)
			benchmark::DoNotOptimize(FramesTest::BuildHelloFrame(payload));
	});
}
BENCHMARK(BM_BuildEthIPv4UDP);

// scapy's bytes(Ether()/IP()/UDP()/payload) for the same frame, timed by the system python3.
void BM_BuildEthIPv4UDPScapy(benchmark::State& state) {
	double nanos = 0;
	for (auto _ : state) {
		FILE* pipe = ::popen("/usr/bin/python3 -c \""
		                     "import timeit\n"
		                     "from scapy.all import Ether, IP, UDP\n"
		                     "f = lambda: bytes(Ether(dst='ff:ff:ff:ff:ff:ff', src='02:00:00:00:00:01')/IP(src='192.168.0.1', "
		                     "dst='192.168.0.2', id=1, ttl=64)/UDP(sport=1234, dport=5678)/b'hello')\n"
		                     "n = 2000\n"
		                     "print(min(timeit.repeat(f, number=n, repeat=3)) / n * 1e9)\n"
		                     "\" 2>/dev/null",
		                     "r");
		if (!pipe) {
			state.SkipWithError("cannot run /usr/bin/python3");
			return;
		}
		char line[128] = {};
		const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
		const int status = ::pclose(pipe);
		if (!read || status != 0) {
			state.SkipWithError("scapy is not available for /usr/bin/python3");
			return;
		}
		nanos = std::strtod(line, nullptr);
	}
	state.counters["ns_per_frame"] = nanos;
}
BENCHMARK(BM_BuildEthIPv4UDPScapy)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
