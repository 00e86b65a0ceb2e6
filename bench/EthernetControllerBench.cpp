// Ethernet controller figures. Goal: SubmitEvent through 2 native connectors <= 150 ns per event
// beyond the channel's own cost. BM_SubmitEventToTwoNativeConnectors times the controller's part
// alone (both Egress functions native and empty); BM_SubmitEventThroughTwoChannels sends through
// both connectors' default Egress onto two channels with one peer each, and BM_ChannelOwnCost is
// one such channel's cost for a connector's Egress: the controller's share is the second figure
// minus twice the third.
#include "AllocationCounting.h"

#include "Communication/EthernetChannel.h"
#include "Communication/EthernetConnector.h"
#include "Communication/EthernetController.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/EthernetFrame.h"
#include "Runtime/RuntimeTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Event = std::shared_ptr<Frames::NetworkEvent>;
using Action = Communication::Connector::IngressActions;

Event Frame() {
	std::vector<uint8_t> bytes(64, 0x42);
	bytes[12] = 0x08;
	bytes[13] = 0x00;
	return Frames::EthernetFrame::New(Core::BytesView::Copy(bytes.data(), bytes.size()), {}, nullptr, nullptr, 0);
}

void Report(benchmark::State& state, uint64_t before) {
	state.counters["allocs_per_event"] =
	    double(benchsupport::allocations.load(std::memory_order_relaxed) - before) / double(state.iterations());
	state.SetItemsProcessed(state.iterations());
}

// A started channel with one peer that answers Received.
struct Wire {
	std::shared_ptr<Communication::EthernetChannel> channel;
	std::shared_ptr<Communication::EthernetConnector> peer;
};

struct Setup {
	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::vector<Wire> wires;
	std::shared_ptr<Communication::EthernetController> controller;
	std::vector<std::shared_ptr<Communication::EthernetConnector>> connectors;

	Wire& AddWire(const std::string& id) {
		Wire wire{Communication::EthernetChannel::New(), Communication::EthernetConnector::New()};
		wire.channel->Initialize(app.get(), id);
		wire.channel->StartComponent(scheduler.get(), nullptr);
		wire.peer->Initialize(app.get(), id + " Peer");
		wire.peer->Ingress = Communication::Connector::IngressFunction([](const Event&) { return Action::Received; });
		wire.peer->AttachToChannel(wire.channel, false);
		wires.push_back(wire);
		return wires.back();
	}
	// A started controller below two connectors, on the channels when given.
	void AddController(const std::shared_ptr<Communication::EthernetChannel>& a,
	                   const std::shared_ptr<Communication::EthernetChannel>& b) {
		controller = Communication::EthernetController::New();
		controller->Initialize(app.get(), "C1");
		for (const auto& channel : {a, b}) {
			auto connector = std::static_pointer_cast<Communication::EthernetConnector>(controller->NewConnector());
			connector->Initialize(app.get(), "C1 Connector " + std::to_string(connectors.size()));
			connector->LinkChild(controller);
			if (channel)
				connector->AttachToChannel(channel, false);
			connectors.push_back(connector);
		}
		controller->InitializeEnvironment(scheduler.get(), nullptr);
		controller->StartComponent(scheduler.get(), nullptr);
	}
};

void BM_SubmitEventToTwoNativeConnectors(benchmark::State& state) {
	Setup setup;
	setup.AddController(nullptr, nullptr);
	uint64_t egressed = 0;
	for (auto& connector : setup.connectors)
		connector->Egress = Communication::Connector::EgressFunction([&egressed](const Event&) { ++egressed; });
	Event frame = Frame();
	const uint64_t before = benchsupport::allocations.load();
	for (auto _ : state)
		setup.controller->SubmitEvent(frame);
	Report(state, before);
	if (egressed != 2 * uint64_t(state.iterations()))
		state.SkipWithError("not every connector was called");
}
BENCHMARK(BM_SubmitEventToTwoNativeConnectors);

void BM_SubmitEventThroughTwoChannels(benchmark::State& state) {
	Setup setup;
	auto a = setup.AddWire("Eth1").channel;
	auto b = setup.AddWire("Eth2").channel;
	setup.AddController(a, b);
	Event frame = Frame();
	const uint64_t before = benchsupport::allocations.load();
	for (auto _ : state)
		setup.controller->SubmitEvent(frame);
	Report(state, before);
}
BENCHMARK(BM_SubmitEventThroughTwoChannels);

void BM_ChannelOwnCost(benchmark::State& state) {
	Setup setup;
	auto channel = setup.AddWire("Eth1").channel;
	auto sender = Communication::EthernetConnector::New();
	sender->Initialize(setup.app.get(), "Sender");
	sender->AttachToChannel(channel, false);
	Event frame = Frame();
	const uint64_t before = benchsupport::allocations.load();
	for (auto _ : state)
		sender->Egress(frame);
	Report(state, before);
}
BENCHMARK(BM_ChannelOwnCost);

} // namespace
