// The stack's receive path: SubmitNetworkEvent of a frame -> data-link point -> 2 Tagger and 2
// Consumer processors -> one OnPoint handler, on one thread and on 4 threads with a stack each.
// Floor: the same five calls through a vector<std::function>. Peer: python-can's Notifier with
// one Listener on a virtual bus, timed out of process by the system python3 (skipped when
// absent). Goals: <= 500 ns per frame on one thread, >= 6 M frames/s on 4 threads, >= 10x the
// peer. A generic (LIN) frame stands in until CAN frames have their point class.
#include <benchmark/benchmark.h>

#include "Communication/PDUPoint.h"
#include "Communication/PointProcessor.h"
#include "Communication/Stack.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/FrameBuilder.h"
#include "PeerTiming.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Group = Communication::PointProcessor::PriorityGroup;

class BenchProcessor : public Communication::PointProcessor {
public:
	explicit BenchProcessor(Group group) : group(group) {}
	SerializeResult Serialize() const override { return {}; }
	PriorityGroup GetPriorityGroup() const override { return group; }
	bool SubmitPoint(const Consuming& point) override {
		seen += point->Level().primary;
		return group == Group::Consumer;
	}
	Group group;
	// Each processor (and stack) is used by one thread: a line of its own, no false sharing.
	alignas(64) uint64_t seen = 0;
};

struct alignas(64) Rig {
	explicit Rig(Core::Application* app) {
		stack = Communication::Stack::New();
		stack->Initialize(app, "Stack");
		for (auto group : {Group::Tagger, Group::Consumer, Group::Tagger, Group::Consumer})
			stack->AddPointProcessor(std::make_shared<BenchProcessor>(group));
		handle = stack->OnPoint().Add([this](const std::shared_ptr<Runtime::Point>&) { ++out; });
		auto builder = std::make_shared<Frames::FrameBuilder>();
		builder->SetType(Frames::FrameType::LIN).DataSet({1, 2, 3, 4, 5, 6, 7, 8});
		frame = builder;
	}
	std::shared_ptr<Communication::Stack> stack;
	Core::CallbackHandle handle;
	std::shared_ptr<Frames::NetworkEvent> frame;
	alignas(64) uint64_t out = 0;
};

std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
std::vector<std::unique_ptr<Rig>> rigs = [] {
	std::vector<std::unique_ptr<Rig>> r;
	for (int i = 0; i < 4; ++i)
		r.push_back(std::make_unique<Rig>(app.get()));
	return r;
}();

void BM_StackSubmitNetworkEvent(benchmark::State& state) {
	auto& rig = *rigs[state.thread_index()];
	for (auto _ : state)
		benchmark::DoNotOptimize(rig.stack->SubmitNetworkEvent(rig.frame, nullptr));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StackSubmitNetworkEvent)->Threads(1)->Threads(4)->UseRealTime();

// Five calls per frame through a vector<std::function>, the frame passed by reference.
void BM_VectorOfFunctionsFloor(benchmark::State& state) {
	std::atomic<uint64_t> sink{0};
	std::vector<std::function<bool(const std::shared_ptr<Frames::NetworkEvent>&)>> calls;
	for (int i = 0; i < 5; ++i)
		calls.emplace_back([&sink](const std::shared_ptr<Frames::NetworkEvent>& e) {
			sink.fetch_add(e->CountsAsTraffic(), std::memory_order_relaxed);
			return true;
		});
	auto& rig = *rigs[state.thread_index()];
	for (auto _ : state)
		for (auto& call : calls)
			benchmark::DoNotOptimize(call(rig.frame));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VectorOfFunctionsFloor)->Threads(1)->Threads(4)->UseRealTime();

// python-can 4: a Notifier with one Listener on the receiving end of a virtual bus.
void BM_PythonCanNotifierPeer(benchmark::State& state) {
	benchsupport::RunPythonPeer(state,
	                            "import can, time, threading\n"
	                            "n = 20000\n"
	                            "tx = can.Bus(interface='virtual', channel='bench', receive_own_messages=False)\n"
	                            "rx = can.Bus(interface='virtual', channel='bench')\n"
	                            "done = threading.Event()\n"
	                            "class L(can.Listener):\n"
	                            "    count = 0\n"
	                            "    def on_message_received(self, m):\n"
	                            "        L.count += 1\n"
	                            "        if L.count == n: done.set()\n"
	                            "notifier = can.Notifier(rx, [L()], timeout=0.01)\n"
	                            "m = can.Message(arbitration_id=0x123, data=bytes(8))\n"
	                            "t = time.perf_counter()\n"
	                            "for i in range(n): tx.send(m)\n"
	                            "done.wait(60)\n"
	                            "print((time.perf_counter() - t) / n * 1e9)\n"
	                            "notifier.stop(); tx.shutdown(); rx.shutdown()\n",
	                            "python-can is not available for /usr/bin/python3");
}
BENCHMARK(BM_PythonCanNotifierPeer)->Iterations(1);

} // namespace
