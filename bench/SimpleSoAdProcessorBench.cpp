// The simple socket-adaptor processor framing TCP streams of 1 KiB and 16-byte PDUs, delivered in
// 1460-byte segments as a follower hands them on (owned, so whole PDUs in a segment are slices
// and PDUs across segments go through the endpoint's buffer; and unowned, so every PDU is copied),
// and the datagrams and streams of a DoIP capture, to a native handler that counts.

#include "AUTOSAR/Classic/SimpleSoAdKit.h"
#include "AUTOSAR/Classic/SoAd/SimpleSoAdProcessor.h"
#include "Frames/ExternalTools.h"
#include "Runtime/RuntimeTestSupport.h"

#include <benchmark/benchmark.h>

namespace {

using namespace simplesoadtest;

struct Fixture {
	Fixture() {
		processor->Attach(follower);
		processor->StartComponent(scheduler.get(), nullptr);
		handle = processor->OnPDU.Add(
		    [this](const std::shared_ptr<const TCPIP::TCPUDPEndpoint>&, unsigned int, const Core::BytesView& payload) {
			    ++pdus;
			    bytes += payload.size();
		    });
	}
	~Fixture() { processor->StopComponent(); }

	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<StandInFollower> follower = std::make_shared<StandInFollower>();
	std::shared_ptr<AUTOSAR::Classic::SimpleSoAdProcessor> processor = AUTOSAR::Classic::SimpleSoAdProcessor::New();
	Core::CallbackHandle handle;
	std::size_t pdus = 0, bytes = 0;
};

// args: payload size, owned segments
void BM_StreamFraming(benchmark::State& state) {
	const std::size_t payload = std::size_t(state.range(0));
	const bool owned = state.range(1) != 0;
	Bytes stream;
	while (stream.size() < 4 * 1024 * 1024) {
		auto pdu = Pdu(uint32_t(stream.size()), Bytes(payload, 0x42));
		stream.insert(stream.end(), pdu.begin(), pdu.end());
	}
	std::vector<Core::BytesView> segments;
	for (std::size_t at = 0; at < stream.size(); at += 1460) {
		const std::size_t size = std::min<std::size_t>(1460, stream.size() - at);
		segments.push_back(owned ? Core::BytesView::Copy(stream.data() + at, size) : Core::BytesView(stream.data() + at, size));
	}
	Fixture f;
	auto endpoint = Endpoint(TCPIP::IPProtocol::TCP, "10.0.0.1", 40000, "10.0.0.2", 13400);
	for (auto _ : state)
		for (const auto& segment : segments)
			f.follower->tcp(endpoint, segment, 0);
	state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
	state.counters["PDUs/s"] = benchmark::Counter(double(f.pdus), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamFraming)->ArgsProduct({{1024, 16}, {1, 0}})->ArgNames({"payload", "owned"});

void BM_DoipCapture(benchmark::State& state) {
	const auto path = FramesTest::SharedTestData("pcap_doip_uds/scapy__doip.pcap");
	const auto frames = path ? FramesTest::ReadPcap(*path) : std::nullopt;
	if (!frames) {
		state.SkipWithError("the shared test data is not present");
		return;
	}
	std::vector<std::pair<Transport, Core::BytesView>> transports;
	for (const auto& frame : *frames)
		if (auto transport = TransportOf(frame)) {
			auto view = Core::BytesView::Copy(transport->payload.data(), transport->payload.size());
			transports.emplace_back(std::move(*transport), view);
		}
	Fixture f;
	for (auto _ : state) {
		for (const auto& [transport, view] : transports) {
			if (transport.endpoint->Proto == TCPIP::IPProtocol::TCP)
				f.follower->tcp(transport.endpoint, view, 0);
			else
				f.follower->udp(transport.endpoint, view);
		}
	}
	state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * frames->size()), benchmark::Counter::kIsRate);
	state.counters["PDUs/s"] = benchmark::Counter(double(f.pdus), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DoipCapture);

} // namespace
