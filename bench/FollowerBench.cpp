// The IP traffic followers on their hot paths: IPv4 + UDP on non-fragments, the whole Ethernet
// chain (dissector with the built-in descriptions, followers, IP discovery), reassembly of
// 64 KiB datagrams in 45 fragments, in-order and reversed TCP segments, the follower component's
// pre-filter rejecting frames, and IP discovery of a known conversation.

#include "Communication/Processors/DissectorProcessorSupport.h"
#include "TCPIP/FollowerKit.h"
#include "Core/ObjectModelSupport.h"

#include "Communication/Connector.h"
#include "Frames/EthernetFrame.h"
#include "TCPIP/Follower.h"
#include "TCPIP/IPDiscoveryProcessor.h"
#include "TCPIP/IPv4Follower.h"
#include "TCPIP/IPv6Follower.h"
#include "TCPIP/TCPFollower.h"
#include "TCPIP/UDPFollower.h"

#include <benchmark/benchmark.h>

namespace {

// The chain's filter of its dissector: received data-link points only.
bool ReceivedFrames(const std::shared_ptr<Runtime::Point>& point) {
	return point->PointDirection() == Runtime::Point::Direction::Receive &&
	       point->Level().primary == Runtime::PointLevel::DataLinkPDU;
}

using namespace followertest;

void Quiet() { Core::Logger::Instance().FilterLevel(Core::Logger::Level::Error); }

// A received frame point answering what the dissector would put on it from a table shared by
// all points (tags hashed once), so the figures are the followers' and not the test double's.
class BenchFramePoint final : public Communication::DataLinkPDUPoint {
public:
	using Table = std::vector<std::pair<Core::Tag, Runtime::Value>>;
	explicit BenchFramePoint(std::shared_ptr<const Table> table)
	    : DataLinkPDUPoint(Direction::Receive, Runtime::PointLevel::DataLinkPDU, nullptr, nullptr, Core::BytesView()),
	      table(std::move(table)) {}
	std::shared_ptr<Frames::Frame> Frame() const override { return nullptr; }
	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		for (const auto& [tag, value] : *table)
			if (tag == type)
				return value;
		return {};
	}

	static std::shared_ptr<const Table> TableOf(const Bytes& packet) {
		auto table = std::make_shared<Table>();
		for (auto& [name, value] : Dissect(packet, 0x0800))
			table->emplace_back(Core::Tag(name.c_str()), value);
		return table;
	}

private:
	std::shared_ptr<const Table> table;
};

void BM_IPv4AndUDPNonFragment(benchmark::State& state) {
	Quiet();
	auto ipv4 = TCPIP::IPv4Follower::New();
	auto udp = TCPIP::UDPFollower::New();
	std::size_t made = 0;
	auto h1 = ipv4->OnPoint().Add([&](Consuming p) { udp->SubmitPoint(p); });
	auto h2 = udp->OnPoint().Add([&](Consuming) { ++made; });
	const auto packet = IPv4Packet("10.0.0.1", "10.0.0.2", 17, UDP(30490, 30490, Bytes(64, 0x5A)));
	const auto table = BenchFramePoint::TableOf(packet);
	for (auto _ : state) {
		Consuming frame(std::make_shared<BenchFramePoint>(table));
		ipv4->SubmitPoint(frame);
	}
	if (made != state.iterations())
		state.SkipWithError("not followed");
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IPv4AndUDPNonFragment);

void BM_FullChainFrame(benchmark::State& state) {
	Quiet();
	processortest::UseStagedBuiltins();
	auto app = processortest::NewApplication();
	auto scheduler = TestSupport::TestScheduler::New();
	auto dissector = processortest::MakeProcessor(*app, processortest::EthernetConfig());
	dissector->AcceptanceFilter(ReceivedFrames);
	dissector->InitializeEnvironment(scheduler.get(), nullptr);
	auto ipv4 = TCPIP::IPv4Follower::New();
	auto ipv6 = TCPIP::IPv6Follower::New();
	auto tcp = TCPIP::TCPFollower::New();
	auto udp = TCPIP::UDPFollower::New();
	auto discovery = TCPIP::IPDiscoveryProcessor::New();
	discovery->Initialize(app.get(), "Eth1 IP Discovery Processor");
	std::vector<Communication::PointProcessor*> chain{dissector.get(), ipv4.get(), ipv6.get(), tcp.get(), udp.get()};
	std::function<void(const Consuming&)> distribute = [&](const Consuming& p) {
		discovery->SubmitPoint(p);
		for (auto* processor : chain)
			processor->SubmitPoint(p);
	};
	std::vector<Core::CallbackHandle> handles;
	for (auto* processor : std::initializer_list<Communication::PointProcessor*>{ipv4.get(), ipv6.get(), tcp.get(), udp.get()})
		handles.push_back(processor->OnPoint().Add([&](Consuming p) { distribute(p); }));
	Bytes frame = Hex("02 00 00 00 00 02 02 00 00 00 00 01 08 00");
	frame = Join(frame, IPv4Packet("10.0.0.1", "10.0.0.2", 17, UDP(30490, 30490, Bytes(64, 0x5A))));
	for (auto _ : state)
		distribute(processortest::EthernetPoint(frame));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullChainFrame);

void BM_Reassemble64KiBIn45Fragments(benchmark::State& state) {
	Quiet();
	auto ipv4 = TCPIP::IPv4Follower::New();
	std::size_t made = 0;
	auto h = ipv4->OnRawDatagram.Add([&](const Core::BytesView&) { ++made; });
	const std::size_t payload = 65000, piece = 1448; // 45 fragments, the last shorter
	std::vector<Core::BytesView> fragments;
	Bytes body(payload, 0x42);
	for (std::size_t offset = 0; offset < payload; offset += piece) {
		const std::size_t length = std::min(piece, payload - offset);
		const bool more = offset + length < payload;
		auto p = IPv4Packet("10.0.0.1", "10.0.0.2", 17, Bytes(body.begin() + offset, body.begin() + offset + length), 9,
		                    static_cast<uint16_t>((more ? 0x2000 : 0) | offset / 8));
		fragments.push_back(Core::BytesView::Owning(std::move(p)));
	}
	for (auto _ : state)
		for (const auto& f : fragments)
			ipv4->ProcessDatagram(f);
	if (made != state.iterations() || fragments.size() != 45)
		state.SkipWithError("not reassembled");
	state.SetItemsProcessed(state.iterations());
	state.SetBytesProcessed(state.iterations() * payload);
}
BENCHMARK(BM_Reassemble64KiBIn45Fragments);

void BM_TCPInOrder1460(benchmark::State& state) {
	Quiet();
	auto tcp = TCPIP::TCPFollower::New();
	std::size_t delivered = 0;
	auto h = tcp->OnData.Add([&](const std::shared_ptr<TCPIP::TCPUDPEndpoint>&, const Core::BytesView& b, unsigned long) {
		delivered += b.size();
	});
	auto owned = std::make_shared<std::vector<uint8_t>>(
	    IPv4Packet("10.0.0.1", "10.0.0.2", 6, TCP(40000, 80, 1, ACK, Bytes(1460, 0x5A))));
	const Core::BytesView view(std::shared_ptr<const std::vector<uint8_t>>(owned), owned->data(), owned->size());
	uint32_t seq = 1;
	for (auto _ : state) {
		Put32(*owned, 24, seq);
		tcp->ProcessIPDatagram(Core::IPVersion::IPv4, view);
		seq += 1460;
	}
	if (delivered != state.iterations() * 1460)
		state.SkipWithError("not delivered");
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TCPInOrder1460);

void BM_TCPTenThousandReversedBytes(benchmark::State& state) {
	Quiet();
	std::vector<Core::BytesView> segments;
	for (uint32_t i = 10000; i >= 1; --i)
		segments.push_back(Core::BytesView::Owning(IPv4Packet("10.0.0.1", "10.0.0.2", 6, TCP(40000, 80, i, ACK, Bytes{1}))));
	const auto syn = Core::BytesView::Owning(IPv4Packet("10.0.0.1", "10.0.0.2", 6, TCP(40000, 80, 0, SYN)));
	for (auto _ : state) {
		state.PauseTiming();
		auto tcp = TCPIP::TCPFollower::New();
		std::size_t delivered = 0;
		auto h = tcp->OnData.Add([&](const std::shared_ptr<TCPIP::TCPUDPEndpoint>&, const Core::BytesView& b,
		                             unsigned long) { delivered += b.size(); });
		tcp->ProcessIPDatagram(Core::IPVersion::IPv4, syn);
		state.ResumeTiming();
		for (const auto& s : segments)
			tcp->ProcessIPDatagram(Core::IPVersion::IPv4, s);
		// Past 4,096 queued segments the queue is released with its gap; what arrives later
		// behind the released bytes counts as a retransmission.
		if (delivered < 4096)
			state.SkipWithError("not delivered");
	}
}
BENCHMARK(BM_TCPTenThousandReversedBytes)->Unit(benchmark::kMillisecond);

void BM_ComponentPreFilterReject(benchmark::State& state) {
	Quiet();
	auto app = TestSupport::TestApplication::New();
	auto follower = TCPIP::Follower::New();
	follower->Initialize(app.get(), "F");
	follower->AddFilter(Core::IPVersion::IPv4, TCPIP::IPProtocol::UDP, "10.0.0.2", 53);
	std::shared_ptr<Communication::Connector> connector;
	for (auto& child : follower->Children())
		if (auto c = std::dynamic_pointer_cast<Communication::Connector>(child))
			connector = c;
	Bytes frame = Join(Hex("02 00 00 00 00 02 02 00 00 00 00 01 08 00"),
	                   IPv4Packet("10.0.0.7", "10.0.0.8", 17, UDP(1, 2, Bytes(32, 0))));
	std::shared_ptr<Frames::NetworkEvent> event =
	    Frames::EthernetFrame::New(Core::BytesView::Copy(frame.data(), frame.size()), {}, nullptr, nullptr, 0);
	for (auto _ : state)
		if (connector->Ingress(event) != Communication::Connector::IngressActions::Ignored)
			state.SkipWithError("not rejected");
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComponentPreFilterReject);

void BM_DiscoveryKnownConversation(benchmark::State& state) {
	Quiet();
	auto app = TestSupport::TestApplication::New();
	auto discovery = TCPIP::IPDiscoveryProcessor::New();
	discovery->Initialize(app.get(), "Eth1 IP Discovery Processor");
	const auto packet = IPv4Packet("192.0.2.10", "192.0.2.20", 6, TCP(51000, 80, 1, ACK, Bytes(10, 0)));
	Consuming frame(std::make_shared<BenchFramePoint>(BenchFramePoint::TableOf(packet)));
	auto view = Core::BytesView::Copy(packet.data(), packet.size());
	Consuming point = TCPIP::IPDatagramPoint::New(Direction::Receive, {frame.Point()}, view.substr(20, 20), view.substr(40), false);
	for (auto _ : state) {
		point->SetTraceable(nullptr);
		if (!discovery->SubmitPoint(point))
			state.SkipWithError("not traced");
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DiscoveryKnownConversation);

} // namespace
