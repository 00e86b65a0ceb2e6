// The built-in Ethernet descriptions: an Ethernet/IPv4/UDP frame through the whole built-in set
// with the attribute reads its consumers make, the frames of a DoIP capture, the "eth.payload"
// round trip from its Bignum back to bytes, and loading the descriptions.

#include "Dissector/BuiltinDescriptionSupport.h"

#include <benchmark/benchmark.h>

using namespace dissectortest;

namespace {

std::vector<uint8_t> EthernetUdpFrame(size_t payload) {
	std::vector<uint8_t> frame{0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x08, 0x00};
	uint16_t total = static_cast<uint16_t>(28 + payload);
	std::vector<uint8_t> ip{0x45, 0, uint8_t(total >> 8), uint8_t(total), 0, 1, 0, 0, 64, 17, 0, 0, 192, 168, 0, 1, 10, 0, 0, 2};
	frame.insert(frame.end(), ip.begin(), ip.end());
	uint16_t udp = static_cast<uint16_t>(8 + payload);
	std::vector<uint8_t> header{0x04, 0xD2, 0x77, 0x1A, uint8_t(udp >> 8), uint8_t(udp), 0, 0};
	frame.insert(frame.end(), header.begin(), header.end());
	frame.resize(frame.size() + payload, 0x5A);
	return frame;
}

void BM_EthernetIpv4UdpWithReads(benchmark::State& state) {
	auto engine = BuiltinEngine();
	auto frame = PlainFrame(Frames::FrameType::Ethernet, EthernetUdpFrame(16));
	std::vector<std::shared_ptr<Dissector::Tag>> tags;
	for (const char* tag : {"eth.type", "eth.payload", "ip.proto", "ip.src", "ip.dst", "ip.srcport", "ip.dstport", "ipv6.len"})
		tags.push_back(Dissector::Tag::New(tag));
	for (auto _ : state) {
		auto message = engine->DissectFrame(frame);
		for (const auto& tag : tags)
			benchmark::DoNotOptimize(message->GetFieldValue(*tag));
	}
}
BENCHMARK(BM_EthernetIpv4UdpWithReads);

void BM_DoipCaptureFrames(benchmark::State& state) {
	auto records = EthernetPcapRecords(std::filesystem::path(TARQO_SOURCE_DIR) / "../shared/testdata/pcap_doip_uds/scapy__doip.pcap");
	if (records.empty()) {
		state.SkipWithError("scapy__doip.pcap not found beside the source tree");
		return;
	}
	auto engine = BuiltinEngine();
	std::vector<std::shared_ptr<Frames::Frame>> frames;
	for (auto& record : records)
		frames.push_back(PlainFrame(Frames::FrameType::Ethernet, record));
	auto src = Dissector::Tag::New("ip.src");
	for (auto _ : state)
		for (const auto& frame : frames)
			benchmark::DoNotOptimize(engine->DissectFrame(frame)->GetFieldValue(*src));
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
}
BENCHMARK(BM_DoipCaptureFrames);

void BM_PayloadBignumRoundTrip1500(benchmark::State& state) {
	auto engine = BuiltinEngine();
	auto message = engine->DissectFrame(PlainFrame(Frames::FrameType::Ethernet, EthernetUdpFrame(1472)));
	auto payload = Dissector::Tag::New("eth.payload");
	for (auto _ : state) {
		auto value = message->GetFieldValue(*payload);
		benchmark::DoNotOptimize(std::get<Core::Bignum>(*value).ToBigEndianBytes());
	}
}
BENCHMARK(BM_PayloadBignumRoundTrip1500);

void BM_LoadEthernetDescriptions(benchmark::State& state) {
	for (auto _ : state) {
		size_t hooks = 0;
		for (const auto& file : StagedDescriptions())
			if (file.parent_path().filename() == "ethernet")
				hooks += HooksOfFile(file).size();
		benchmark::DoNotOptimize(hooks);
	}
}
BENCHMARK(BM_LoadEthernetDescriptions)->Unit(benchmark::kMillisecond);

} // namespace
