// The attribute reads of monitors and exporters on a dissected communication point: one leaf
// field by name, and the list of available attributes with 30 leaves.

#include "Communication/CommunicationPoint.h"
#include "Dissector/CANProtocol.h"
#include "Dissector/Dissecting.h"
#include "Dissector/Message.h"
#include "Dissector/MessageProtocol.h"
#include "Dissector/TestFrames.h"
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

// A point carrying the engine's own dissection of a CAN frame (message and CAN protocols).
void BM_GetAttributeDissectedLeaf(benchmark::State& state) {
	std::shared_ptr<Frames::Frame> frame = dissectortest::CANFrame(0x123, {1, 2, 3, 4, 5, 6, 7, 8});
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

namespace {

// The same call on a point without a dissection: what the Runtime point part and the two
// controller entries cost on their own.
void BM_GetAvailableAttributesNoDissection(benchmark::State& state) {
	auto point = std::make_shared<BenchPoint>();
	for (auto _ : state) {
		Runtime::Point::AttributeMap records;
		point->GetAvailableAttributes(records);
		benchmark::DoNotOptimize(records);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAvailableAttributesNoDissection);

} // namespace
