// CAN controller figures. Goals: SubmitEvent validation and forwarding to one native connector
// <= 80 ns with no allocation; channel (direct) -> ObserveEvent -> stack -> CAN data-link point
// -> discovery tag of a known key >= 1 M frames/s on one thread with <= 3 allocations and >= 20x
// python-can 4.1's virtual-bus send->receive rate (peer timed out of process); the discovery
// lookup of a known key on 8 threads >= 5x one thread.
#include "AllocationCounting.h"
#include "PeerTiming.h"

#include "Communication/CANChannel.h"
#include "Communication/CANConnector.h"
#include "Communication/CANController.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/CANDiscoveryProcessor.h"
#include "Communication/Stack.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/CANFrameBuilder.h"
#include "Runtime/RuntimeTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using Event = std::shared_ptr<Frames::NetworkEvent>;

std::shared_ptr<Frames::CANFrameBuilder> Frame(uint32_t id) {
	auto frame = std::make_shared<Frames::CANFrameBuilder>();
	frame->ArbIDSet(id).DLCSet(8).DataSet(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
	return frame;
}

struct Node {
	std::shared_ptr<Communication::CANController> controller;
	std::shared_ptr<Communication::CANConnector> connector;
};

Node Attach(TestSupport::TestApplication& app, TestSupport::TestScheduler& scheduler, const std::string& id,
            const std::shared_ptr<Communication::CANChannel>& channel) {
	Node node{Communication::CANController::New(), nullptr};
	node.controller->Initialize(&app, id);
	node.connector = std::static_pointer_cast<Communication::CANConnector>(node.controller->NewConnector());
	node.connector->Initialize(&app, id + " Connector");
	node.connector->LinkChild(node.controller);
	if (channel)
		node.connector->AttachToChannel(channel, false);
	node.connector->InitializeEnvironment(&scheduler, nullptr);
	node.connector->StartComponent(&scheduler, nullptr);
	return node;
}

void Report(benchmark::State& state, uint64_t before) {
	state.counters["allocs_per_frame"] =
	    double(benchsupport::allocations.load(std::memory_order_relaxed) - before) / double(state.iterations());
	state.SetItemsProcessed(state.iterations());
}

void BM_SubmitEventToOneNativeConnector(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	auto node = Attach(*app, *scheduler, "C1", nullptr);
	uint64_t egressed = 0;
	node.connector->Egress = Communication::Connector::EgressFunction([&egressed](const Event&) { ++egressed; });
	Event frame = Frame(0x123);
	const uint64_t before = benchsupport::allocations.load();
	for (auto _ : state)
		node.controller->SubmitEvent(frame);
	Report(state, before);
	benchmark::DoNotOptimize(egressed);
}
BENCHMARK(BM_SubmitEventToOneNativeConnector);

// A peer's frame on a direct-mode channel reaching an ECU's stack, whose discovery processor
// knows the identifier.
void BM_ChannelToDiscoveryKnownKey(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	auto channel = Communication::CANChannel::New();
	channel->Initialize(app.get(), "Body");
	channel->StartComponent(scheduler.get(), nullptr);
	auto peer = Communication::CANConnector::New();
	peer->Initialize(app.get(), "Peer");
	peer->Ingress = Communication::Connector::IngressFunction(
	    [](const Event&) { return Communication::Connector::IngressActions::Received; });
	peer->AttachToChannel(channel, false);
	peer->InitializeEnvironment(scheduler.get(), nullptr);
	auto node = Attach(*app, *scheduler, "C1", channel);
	auto stack = Communication::Stack::New();
	stack->Initialize(app.get(), "ECU Stack");
	node.controller->ConfigureStack(stack);
	std::weak_ptr<Communication::Controller> weak = node.controller;
	auto handle = node.controller->OnEvent().Add(
	    [&stack, weak](const Event& event) { return stack->SubmitNetworkEvent(event, weak.lock()); });
	Event frame = Frame(0x123);
	peer->Egress(frame); // discovers the identifier
	const uint64_t before = benchsupport::allocations.load();
	for (auto _ : state)
		peer->Egress(frame);
	Report(state, before);
}
BENCHMARK(BM_ChannelToDiscoveryKnownKey);

// The discovery lookup of a known identifier: each thread tags its own point of its own identifier
// again and again, in the one table of the processor.
std::shared_ptr<TestSupport::TestApplication> sharedApp;
std::shared_ptr<Communication::CANController> sharedController;
std::shared_ptr<Communication::CANDiscoveryProcessor> sharedProcessor;

void BM_DiscoveryKnownKey(benchmark::State& state) {
	if (state.thread_index() == 0) {
		sharedApp = TestSupport::TestApplication::New();
		auto made = Communication::CANController::New();
		made->Initialize(sharedApp.get(), "C1");
		auto processor = Communication::CANDiscoveryProcessor::New();
		processor->Initialize(sharedApp.get(), "C1 Discovery Processor");
		std::atomic_store(&sharedProcessor, processor);
		std::atomic_store(&sharedController, made); // published last: the other threads wait for it
	}
	// google-benchmark starts the threads' loops together, after the setup above.
	std::shared_ptr<Communication::CANController> controller;
	while (!(controller = std::atomic_load(&sharedController)))
		;
	Runtime::Consuming<Runtime::Point> point(Communication::CANDataLinkPDUPoint::New(
	    Runtime::Point::Direction::Receive, controller, Frame(0x100 + uint32_t(state.thread_index()))));
	auto processor = std::atomic_load(&sharedProcessor);
	processor->SubmitPoint(point); // discovers the thread's identifier
	for (auto _ : state) {
		point->SetTraceable(nullptr);
		benchmark::DoNotOptimize(processor->SubmitPoint(point));
	}
	state.SetItemsProcessed(state.iterations());
	if (state.thread_index() == 0) {
		std::atomic_store(&sharedController, std::shared_ptr<Communication::CANController>());
		std::atomic_store(&sharedProcessor, std::shared_ptr<Communication::CANDiscoveryProcessor>());
	}
}
BENCHMARK(BM_DiscoveryKnownKey)->Threads(1)->Threads(8)->UseRealTime();

// python-can 4.1: one message sent and received on a virtual bus.
void BM_PythonCanVirtualSendReceive(benchmark::State& state) {
	benchsupport::RunPythonPeer(state,
	                            "import can, time\n"
	                            "n = 20000\n"
	                            "tx = can.Bus(interface='virtual', channel='bench', receive_own_messages=False)\n"
	                            "rx = can.Bus(interface='virtual', channel='bench')\n"
	                            "m = can.Message(arbitration_id=0x123, data=bytes(8), is_extended_id=False)\n"
	                            "t = time.perf_counter_ns()\n"
	                            "for _ in range(n):\n"
	                            "    tx.send(m)\n"
	                            "    rx.recv(1)\n"
	                            "print((time.perf_counter_ns() - t) / n)\n",
	                            "python3-can is not available to the system Python");
}
BENCHMARK(BM_PythonCanVirtualSendReceive)->Iterations(1);

} // namespace
