// The dissector's hot paths: a CAN frame through an engine with its default hooks (message and
// CAN protocols), a hook condition with two references, a constant, and a bit-range read.

#include "Dissector/CANProtocol.h"
#include "Dissector/CompiledExpression.h"
#include "Dissector/DissectingImpl.h"
#include "Dissector/EngineImpl.h"
#include "Dissector/Expression.h"
#include "Dissector/Message.h"
#include "Dissector/MessageProtocol.h"
#include "Dissector/Tag.h"
#include "Frames/CANFrame.h"

#include <benchmark/benchmark.h>

namespace {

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

void BM_DissectFrameCAN(benchmark::State& state) {
	auto engine = std::make_shared<Dissector::EngineImpl>();
	std::shared_ptr<Frames::Frame> frame = std::make_shared<BenchCANFrame>();
	for (auto _ : state)
		benchmark::DoNotOptimize(engine->DissectFrame(frame));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DissectFrameCAN)->ThreadRange(1, 8)->UseRealTime();

// A run holding the frame and CAN protocol instances, as a hook at "can.payload" sees it.
std::shared_ptr<Dissector::Dissecting> CANRun() {
	std::shared_ptr<Frames::Frame> frame = std::make_shared<BenchCANFrame>();
	auto run = Dissector::Dissecting::New(nullptr, frame);
	Dissector::MessageProtocol::Instance()->Dissect(run);
	Dissector::CANProtocol::Instance()->Dissect(run);
	return run;
}

void BM_ConditionTwoReferences(benchmark::State& state) {
	auto run = CANRun();
	Dissector::CompiledExpression condition(
	    *Dissector::Expression::GenExpression("frame.protocol == 2 && can.id == 0x123"));
	for (auto _ : state)
		benchmark::DoNotOptimize(condition.GetValue(*run));
	auto released = std::move(run->TakeProtocolInstances());
}
BENCHMARK(BM_ConditionTwoReferences);

void BM_Constant(benchmark::State& state) {
	auto run = CANRun();
	Dissector::CompiledExpression constant(*Dissector::Expression::GenExpression("(1 + 2) * 8"));
	for (auto _ : state)
		benchmark::DoNotOptimize(constant.GetValue(*run));
	auto released = std::move(run->TakeProtocolInstances());
}
BENCHMARK(BM_Constant);

void BM_GetRangeValue(benchmark::State& state) {
	auto run = Dissector::Dissecting::New(nullptr, Core::BytesView::Owning({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11}));
	uint64_t start = 4;
	for (auto _ : state) {
		benchmark::DoNotOptimize(run->GetRangeValue(start, start + 29, true));
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_GetRangeValue);

} // namespace
