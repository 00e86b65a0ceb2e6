// The built-in UDS service description: loading it, and dissecting the 5,377 UDS messages of an
// ISO-TP scanner trace (with the service-identifier read every decode makes) next to scapy's
// decoding of the same bytes, measured on the same machine by the system Python. Both rates are
// per second of processor time ("times_scapy" is ours over scapy's).

#include "Dissector/UDSDescriptionSupport.h"

#include <benchmark/benchmark.h>

using namespace dissectortest;

namespace {

void BM_LoadUdsDescription(benchmark::State& state) {
	for (auto _ : state)
		benchmark::DoNotOptimize(HooksOfFile(UdsDescriptionPath()).size());
}
BENCHMARK(BM_LoadUdsDescription)->Unit(benchmark::kMillisecond);

void BM_ScannerTraceMessages(benchmark::State& state) {
	double scapyRate = 0;
	auto messages = ScapyMessages("isotp",
	                              std::filesystem::path(TARQO_SOURCE_DIR) / "../shared/testdata/pcap_doip_uds/scapy__candump_uds_scanner.pcap",
	                              "rate", &scapyRate);
	if (messages.empty()) {
		state.SkipWithError("no scanner messages: python3-scapy or the shared captures are missing");
		return;
	}
	auto engine = UdsEngine();
	std::vector<std::shared_ptr<Frames::Frame>> frames;
	for (const auto& m : messages)
		frames.push_back(PlainFrame(Frames::FrameType::Unknown, m.bytes));
	auto si = Dissector::Tag::New("uds.si");
	for (auto _ : state)
		for (const auto& frame : frames)
			benchmark::DoNotOptimize(engine->DissectFrame(frame)->GetFieldValue(*si));
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
	state.counters["scapy_msgs_per_s"] = scapyRate;
	state.counters["times_scapy"] = benchmark::Counter(
	    scapyRate > 0 ? double(frames.size()) / scapyRate : 0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScannerTraceMessages)->Unit(benchmark::kMillisecond);

} // namespace
