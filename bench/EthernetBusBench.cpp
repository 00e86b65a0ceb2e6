// Ethernet bus figures: a direct submission to 4 native connectors with its confirmation,
// routing by VLAN over 3 channels (with and without the receiving channel's submission),
// tagging a 1,500-byte frame, and discovery of a known and of a new flow.
#include "Communication/DataLinkPDUPoint.h"
#include "Communication/EthernetChannel.h"
#include "Communication/EthernetCluster.h"
#include "Communication/EthernetConnector.h"
#include "Communication/EthernetDiscoveryProcessor.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/EthernetFrame.h"
#include "Runtime/RuntimeTestSupport.h"
#include "support/TestController.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Action = Communication::Connector::IngressActions;
using Event = std::shared_ptr<Frames::NetworkEvent>;

std::shared_ptr<Frames::EthernetFrame> Frame(std::size_t size, uint16_t vlan = 0) {
	std::vector<uint8_t> bytes(size, 0x55);
	bytes[12] = 0x08;
	bytes[13] = 0x00;
	if (vlan) {
		bytes[12] = 0x81;
		bytes[13] = 0x00;
		bytes[14] = static_cast<uint8_t>(vlan >> 8);
		bytes[15] = static_cast<uint8_t>(vlan);
	}
	return Frames::EthernetFrame::New(Core::BytesView::Owning(std::move(bytes)), {}, nullptr, nullptr, 0);
}

struct Bus {
	Bus(Core::Application* app, Runtime::Scheduler* scheduler, const std::string& id, int connectorCount) {
		channel = Communication::EthernetChannel::New();
		channel->Initialize(app, id);
		for (int i = 0; i < connectorCount; ++i) {
			auto connector = Communication::EthernetConnector::New();
			connector->Initialize(app, id + " C" + std::to_string(i));
			connector->Ingress = Communication::Connector::IngressFunction([this](const Event&) {
				received.fetch_add(1, std::memory_order_relaxed);
				return Action::Received;
			});
			connector->AttachToChannel(channel, false);
			connectors.push_back(connector);
		}
		channel->StartComponent(scheduler, nullptr);
	}
	~Bus() {
		for (auto& c : connectors)
			c->AttachToChannel(nullptr, false);
	}
	std::shared_ptr<Communication::EthernetChannel> channel;
	std::vector<std::shared_ptr<Communication::EthernetConnector>> connectors;
	std::atomic<uint64_t> received{0};
};

// One frame from the first connector to the other 3, confirmed back to all.
void DirectSubmit(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	Bus bus(app.get(), scheduler.get(), "Eth", 4);
	auto frame = Frame(60);
	for (auto _ : state) {
		frame->SetTimestamp(Runtime::Timestamp());
		benchmark::DoNotOptimize(bus.channel->SubmitTraffic(frame, bus.connectors[0]));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DirectSubmit);

// A tagged frame from the physical side routed to the one of 3 channels that claims its VLAN
// (no connectors, so the figure is the routing and the channel's whole submission).
void ClusterRouting(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	auto cluster = Communication::EthernetCluster::New();
	cluster->Initialize(app.get(), "Cluster");
	std::vector<std::unique_ptr<Bus>> buses;
	for (int i = 0; i < 3; ++i) {
		buses.push_back(std::make_unique<Bus>(app.get(), scheduler.get(), "V" + std::to_string(i), 0));
		if (i < 2)
			buses.back()->channel->SetVLANIdentifier(10 + i);
		cluster->AddChannel(buses.back()->channel);
	}
	auto frame = Frame(60, 11);
	for (auto _ : state) {
		frame->SetTimestamp(Runtime::Timestamp());
		cluster->EnqueueToChannels(frame);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ClusterRouting);

// The routing step alone: the same cluster and frame, but the 3 channels offload their
// processing and are not started, so the claiming channel takes the frame and drops it at once
// instead of submitting it.
void ClusterRoutingStep(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto cluster = Communication::EthernetCluster::New();
	cluster->Initialize(app.get(), "Cluster");
	for (int i = 0; i < 3; ++i) {
		auto channel = Communication::EthernetChannel::New();
		channel->Initialize(app.get(), "V" + std::to_string(i));
		channel->SetOffloadProcessing(true);
		if (i < 2)
			channel->SetVLANIdentifier(10 + i);
		cluster->AddChannel(channel);
	}
	auto frame = Frame(60, 11);
	for (auto _ : state)
		cluster->EnqueueToChannels(frame);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ClusterRoutingStep);

// A 1,500-byte frame tagged by the channel on its way to one connector (range(0) = 1), and the
// same submission on an untagged channel (0): the difference is the tagging step.
void Tagging(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	Bus bus(app.get(), scheduler.get(), "Eth", 2);
	if (state.range(0))
		bus.channel->SetVLANIdentifier(100, 5, true);
	auto frame = Frame(1500);
	for (auto _ : state) {
		frame->SetTimestamp(Runtime::Timestamp());
		benchmark::DoNotOptimize(bus.channel->SubmitTraffic(frame, bus.connectors[0]));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Tagging)->Arg(1)->Arg(0);

struct Discovery {
	Discovery() {
		controller->channelName = "Eth1";
		controller->Initialize(app.get(), "Ctrl");
		processor->Initialize(app.get(), "Ctrl Discovery Processor");
	}
	Runtime::Consuming<Communication::DataLinkPDUPoint> Point(const std::shared_ptr<Frames::EthernetFrame>& frame) {
		return Communication::DataLinkPDUPoint::NewFromFrame(controller, frame, Runtime::Point::Direction::Receive);
	}
	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestController> controller = TestSupport::TestController::New();
	std::shared_ptr<Communication::EthernetDiscoveryProcessor> processor =
	    Communication::EthernetDiscoveryProcessor::New();
};

// A point of a flow seen before (points are made in batches outside the timed region).
void DiscoveryKnownFlow(benchmark::State& state) {
	Discovery d;
	auto frame = Frame(60, 5);
	d.processor->SubmitPoint(d.Point(frame));
	std::vector<Runtime::Consuming<Communication::DataLinkPDUPoint>> points;
	std::size_t next = 0;
	for (auto _ : state) {
		if (next == points.size()) {
			state.PauseTiming();
			points.clear();
			for (int i = 0; i < 4096; ++i)
				points.push_back(d.Point(frame));
			next = 0;
			state.ResumeTiming();
		}
		benchmark::DoNotOptimize(d.processor->SubmitPoint(points[next++]));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DiscoveryKnownFlow);

// A point of a new flow: a frame object made, named and registered.
void DiscoveryNewFlow(benchmark::State& state) {
	Discovery d;
	d.processor->SetFlowLimit(SIZE_MAX);
	uint32_t source = 0;
	for (auto _ : state) {
		state.PauseTiming();
		auto frame = Frame(60);
		auto bytes = frame->PeekData();
		std::memcpy(const_cast<uint8_t*>(bytes.data()) + 6, &++source, sizeof(source));
		auto point = d.Point(frame);
		state.ResumeTiming();
		benchmark::DoNotOptimize(d.processor->SubmitPoint(point));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DiscoveryNewFlow)->Iterations(20000);

} // namespace
