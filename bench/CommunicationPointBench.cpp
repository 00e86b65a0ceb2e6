// The attribute reads of monitors and exporters on a dissected communication point: one leaf
// field by name, and the list of available attributes with 30 leaves.

#include "Communication/CommunicationPoint.h"
#include "Dissector/CANProtocol.h"
#include "Dissector/Dissecting.h"
#include "Dissector/Message.h"
#include "Dissector/MessageProtocol.h"
#include "Frames/CANFrame.h"
#include "support/TestDissection.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

class BenchPoint : public Communication::CommunicationPoint {
public:
	BenchPoint() : CommunicationPoint(Direction::Receive, Runtime::PointLevel(Runtime::PointLevel::Primary::DataLinkPDU), nullptr, nullptr) {}
};

// An Ethernet/IPv4/UDP-like dissection with the given number of leaves spread over 3 protocols.
std::shared_ptr<BenchPoint> Dissected(int leaves) {
	auto message = TestSupport::TestMessage::New();
	const char* protocols[] = {"eth", "ip", "udp"};
	for (int p = 0; p < 3; ++p) {
		std::vector<std::pair<std::string, Core::Numeric>> fields;
		for (int i = p; i < leaves; i += 3)
			fields.emplace_back(std::string(protocols[p]) + ".f" + std::to_string(i), Core::Numeric(uint32_t(i)));
		message->AddProtocol(protocols[p], fields);
	}
	auto point = std::make_shared<BenchPoint>();
	point->SetDissectorMessage(message);
	return point;
}

class BenchCANFrame final : public Frames::CANFrame {
public:
	std::shared_ptr<Frames::NetworkEvent> Clone() const override { return nullptr; }
	Runtime::Timestamp Timestamp() const override { return {}; }
	void SetTimestamp(Runtime::Timestamp) override {}
	std::shared_ptr<Frames::SourceIdentifier> GetSource() const override { return nullptr; }
	std::shared_ptr<Frames::NetworkIdentifier> GetNetwork() const override { return nullptr; }
	Core::BytesView Data() const override { return data; }
	Frames::FrameType GetType() const override { return Frames::FrameType::CAN; }
	void SetArbitrary(uint16_t) override {}
	uint16_t Arbitrary() const override { return 0; }
	uint32_t ArbID() const override { return 0x123; }
	uint8_t DLC() const override { return 8; }
	bool IsRemote() const override { return false; }
	bool IsExtended() const override { return false; }
	bool IsCANFD() const override { return false; }
	bool BaudrateSwitch() const override { return false; }

	Core::BytesView data = Core::BytesView::Owning({1, 2, 3, 4, 5, 6, 7, 8});
};

// A point carrying the engine's own dissection of a CAN frame (message and CAN protocols).
void BM_GetAttributeDissectedLeaf(benchmark::State& state) {
	std::shared_ptr<Frames::Frame> frame = std::make_shared<BenchCANFrame>();
	auto run = Dissector::Dissecting::New(nullptr, frame);
	Dissector::MessageProtocol::Instance()->Dissect(run);
	Dissector::CANProtocol::Instance()->Dissect(run);
	auto point = std::make_shared<BenchPoint>();
	point->SetDissectorMessage(Dissector::Message::New(run));
	const Core::Tag tag("can.id");
	if (point->GetAttribute(tag).IsEmpty())
		state.SkipWithError("can.id not dissected");
	for (auto _ : state)
		benchmark::DoNotOptimize(point->GetAttribute(tag));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAttributeDissectedLeaf);

void BM_GetAvailableAttributes30Leaves(benchmark::State& state) {
	auto point = Dissected(30);
	for (auto _ : state) {
		Runtime::Point::AttributeMap records;
		point->GetAvailableAttributes(records);
		benchmark::DoNotOptimize(records);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAvailableAttributes30Leaves);

} // namespace
