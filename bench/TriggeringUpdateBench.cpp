// The ECU's triggering update when nothing changed: one connector on a channel of 20,000
// triggerings, each listing one port of the connector. Measured with the model's PDU
// triggerings (whose configured ports are resolved through the resolver on every pass) and
// with in-memory triggerings (the update's own share). Goal: a no-change pass <= 100 ms.
#include <benchmark/benchmark.h>

#include "Communication/ECUTriggeringSupport.h"
#include "Communication/PDUTriggering.h"

namespace {

using namespace ECUTriggeringTest;

constexpr int Triggerings = 20000;

struct Rig {
	explicit Rig(bool model) {
		ecu = TestECU::New(app.get(), "E", Config::Active);
		channel = std::make_shared<TriggeringChannel>();
		channel->Initialize(app.get(), "CAN1");
		connector = TestSupport::TestConnector::New();
		connector->Initialize(app.get(), "C");
		connector->AttachToChannel(channel, false);
		for (int i = 0; i < Triggerings; ++i) {
			auto port = NewPort(app.get(), "P" + std::to_string(i));
			app->Root()->LinkChild(port);
			kept.push_back(port);
			connector->AddPort(port, false);
			std::shared_ptr<Communication::Triggering> triggering;
			if (model) {
				triggering = Communication::PDUTriggering::New({});
				triggering->Initialize(app.get(), "T" + std::to_string(i));
				app->Root()->LinkChild(triggering);
				triggering->AddPort(port, true);
			} else {
				triggering = RecordingTriggering::New(app.get(), "T" + std::to_string(i), journal);
				triggering->AddPort(port, false);
			}
			channel->Add(triggering);
			kept.push_back(triggering);
		}
		ecu->Connectors()->Add(connector);
		ecu->UpdateTriggerings(); // applies all of them once
	}
	std::shared_ptr<TaskApplication> app = TaskApplication::New();
	std::shared_ptr<HookJournal> journal = std::make_shared<HookJournal>();
	std::shared_ptr<TestECU> ecu;
	std::shared_ptr<TriggeringChannel> channel;
	std::shared_ptr<TestSupport::TestConnector> connector;
	std::vector<std::shared_ptr<Core::ResolverObject>> kept;
};

void BM_NoChangeUpdate(benchmark::State& state, bool model) {
	Rig rig(model);
	for (auto _ : state)
		rig.ecu->UpdateTriggerings();
	state.counters["triggerings"] = Triggerings;
}

BENCHMARK_CAPTURE(BM_NoChangeUpdate, ModelPDUTriggerings, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoChangeUpdate, InMemoryTriggerings, false)->Unit(benchmark::kMillisecond);

} // namespace
