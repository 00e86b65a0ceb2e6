// The signal decode path: a new signal point with one upstream point and its "Payload"; a
// group point's "Payload" over 16 members; and the first TargetDataType lookup of many signals
// in a large resolver.

#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Core/ObjectModelSupport.h"
#include "Runtime/FieldNames.h"
#include "Runtime/SystemMapping.h"
#include "Runtime/VariableDataPrototype.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;
using Direction = Runtime::Point::Direction;

class UpstreamPoint : public Runtime::Point {
public:
	UpstreamPoint() : Runtime::Point(Direction::Receive, Runtime::PointLevel(Runtime::PointLevel::Primary::InteractionPDU), nullptr) {}
};

void BM_SignalNewPointUpstreamPayload(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto signal = Communication::ISignal::New({});
	signal->Initialize(app.get(), "Speed");
	for (auto _ : state) {
		// A fresh I-PDU point per signal point, as on the bus.
		std::vector<std::shared_ptr<Runtime::Point>> upstream{std::make_shared<UpstreamPoint>()};
		auto point = signal->NewPoint(Direction::Receive, upstream, Core::Numeric(12.5), nullptr,
		                              Core::Numeric(uint16_t{25}), true);
		benchmark::DoNotOptimize(point->GetAttribute(Runtime::FieldNames::Payload));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignalNewPointUpstreamPayload)->ThreadRange(1, 4)->UseRealTime();

// The upstream point alone, to subtract from the above.
void BM_UpstreamPointOnly(benchmark::State& state) {
	for (auto _ : state)
		benchmark::DoNotOptimize(std::make_shared<UpstreamPoint>());
}
BENCHMARK(BM_UpstreamPointOnly);

void BM_GroupPayload16Members(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto group = Communication::ISignalGroup::New({});
	group->Initialize(app.get(), "Group");
	std::vector<std::shared_ptr<Communication::ISignal>> signals;
	std::vector<std::shared_ptr<Runtime::Point>> members;
	for (int i = 0; i < 16; ++i) {
		auto signal = Communication::ISignal::New({});
		signal->Initialize(app.get(), "Member" + std::to_string(i));
		members.push_back(signal->NewTxPoint(Core::Numeric(int32_t(i))).Point());
		signals.push_back(signal);
	}
	auto point = group->NewPoint(Direction::Transmit, members, true);
	for (auto _ : state)
		benchmark::DoNotOptimize(point->GetAttribute(Runtime::FieldNames::Payload));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GroupPayload16Members);

// The first TargetDataType of every signal, among `objects` registered objects of which one
// system mapping per signal maps its system signal.
void BM_FirstTargetDataType(benchmark::State& state) {
	const auto signalCount = static_cast<int>(state.range(0));
	const auto objectCount = static_cast<int>(state.range(1));
	for (auto _ : state) {
		state.PauseTiming();
		auto app = TestSupport::TestApplication::New();
		std::vector<std::shared_ptr<Core::ResolverObject>> keep;
		std::vector<std::shared_ptr<Communication::ISignal>> signals;
		for (int i = 0; i < signalCount; ++i) {
			cm::ISignal config;
			config.mutable_systemsignal()->set_ref("/Sys" + std::to_string(i));
			auto signal = Communication::ISignal::New(config);
			signal->Initialize(app.get(), "Sig" + std::to_string(i));
			signals.push_back(signal);
			rt::SystemMapping mapping;
			auto* entry = mapping.add_datamappings()->mutable_senderreceivertosignalmapping();
			entry->mutable_systemsignal()->set_ref("/Sys" + std::to_string(i));
			auto systemMapping = Runtime::SystemMapping::New(mapping);
			systemMapping->Initialize(app.get(), "Map" + std::to_string(i));
			keep.push_back(systemMapping);
		}
		for (int i = 2 * signalCount; i < objectCount; ++i) {
			auto filler = TestSupport::TestObject::New();
			filler->Initialize(app.get(), "Obj" + std::to_string(i));
			keep.push_back(filler);
		}
		state.ResumeTiming();
		for (const auto& signal : signals)
			benchmark::DoNotOptimize(signal->TargetDataType());
		// Tearing the objects down is not the lookup's cost.
		state.PauseTiming();
		signals.clear();
		keep.clear();
		app.reset();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * signalCount);
}
BENCHMARK(BM_FirstTargetDataType)->Args({100, 200000})->Args({1000, 20000})->Args({10000, 200000})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
