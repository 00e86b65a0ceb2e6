// The ECU's share of a received frame: a controller raises a frame whose handler hands it to
// the ECU's stack. Measured as the controller's raise through an Active ECU against the same
// stack called directly, and as the raise through a Disabled ECU (the handler alone, no stack).
// Allocations per frame are counted for each. Goal: the handler's share <= 50 ns and no
// allocation of its own.
#include <benchmark/benchmark.h>

#include "Communication/ECU.h"
#include "Communication/Stack.h"
#include "Core/ObjectModelSupport.h"
#include "Core/ResolverCollection.h"
#include "AllocationCounting.h"
#include "Frames/FrameBuilder.h"
#include "support/TestController.h"


namespace {

namespace Config = morvadelle::tarqo::rpc::Communication;

// A controller that only raises its OnEvent (the test double also records every event).
class RaisingController : public TestSupport::TestController {
public:
	IngressActions ObserveEvent(const Event& event) override {
		IngressActions result = IngressActions::Ignored;
		OnEvent().ForEachNative([&](const auto& handler) { result = handler(event); });
		return result;
	}
};

struct Rig {
	explicit Rig(Config::ECUMode mode) {
		Config::ECU config;
		config.set_mode(mode);
		ecu = Communication::ECU::New(config);
		ecu->Initialize(app.get(), "Gateway");
		controller = std::make_shared<RaisingController>();
		controller->Initialize(app.get(), "C1");
		ecu->Controllers()->Add(controller);
		auto builder = std::make_shared<Frames::FrameBuilder>();
		builder->SetType(Frames::FrameType::LIN).DataSet({1, 2, 3, 4, 5, 6, 7, 8});
		frame = builder;
	}
	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Communication::ECU> ecu;
	std::shared_ptr<RaisingController> controller;
	std::shared_ptr<Frames::NetworkEvent> frame;
};

void Report(benchmark::State& state, uint64_t before) {
	state.counters["allocs_per_frame"] =
	    double(benchsupport::allocations.load(std::memory_order_relaxed) - before) / double(state.iterations());
	state.SetItemsProcessed(state.iterations());
}

// The controller's raise through an ECU in the mode (Disabled: the handler alone).
void BM_ControllerEventThroughECU(benchmark::State& state, Config::ECUMode mode) {
	Rig rig(mode);
	const uint64_t before = benchsupport::allocations.load();
	for (auto _ : state)
		benchmark::DoNotOptimize(rig.controller->ObserveEvent(rig.frame));
	Report(state, before);
}
BENCHMARK_CAPTURE(BM_ControllerEventThroughECU, Active, Config::Active);
BENCHMARK_CAPTURE(BM_ControllerEventThroughECU, Disabled, Config::Disabled);

void BM_SameStackCalledDirectly(benchmark::State& state) {
	Rig rig(Config::Active);
	auto stack = rig.ecu->Stack();
	std::shared_ptr<Communication::Controller> controller = rig.controller;
	const uint64_t before = benchsupport::allocations.load();
	for (auto _ : state)
		benchmark::DoNotOptimize(stack->SubmitNetworkEvent(rig.frame, controller));
	Report(state, before);
}
BENCHMARK(BM_SameStackCalledDirectly);

} // namespace
