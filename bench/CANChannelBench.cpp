// CAN channel figures: a direct submission of a DLC 8 frame to 4 native connectors with its
// acknowledgement (per-message timer off and on), a queued EnqueueEvent with the allocations it
// makes, and the drain rate of the queued mode into 4 connectors.
#include "Communication/CANChannel.h"
#include "Communication/CANConnector.h"
#include "Core/ObjectModelSupport.h"
#include "Core/StatisticsImpl.h"
#include "Frames/CANFrameBuilder.h"
#include "Runtime/RuntimeTestSupport.h"
#include "Runtime/Scheduler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "AllocationCounting.h"

using benchsupport::allocations;

namespace {

using Action = Communication::Connector::IngressActions;
using Event = std::shared_ptr<Frames::NetworkEvent>;

// A test application whose statistics collect when enabled.
class StatisticsApplication : public TestSupport::TestApplication {
public:
	static std::shared_ptr<StatisticsApplication> New(bool enabled) {
		auto app = std::make_shared<StatisticsApplication>();
		app->resolver = std::make_shared<Core::Resolver>();
		app->resolver->Initialize(app.get());
		app->statistics->Initialize(app.get(), "Statistics");
		app->statistics->SetEnabled(enabled);
		return app;
	}
	std::shared_ptr<Core::Resolver> GetResolver() const override { return resolver; }
	std::shared_ptr<Core::Statistics> GetStatistics() const override { return statistics; }

	std::shared_ptr<Core::Resolver> resolver;
	std::shared_ptr<Core::StatisticsImpl> statistics = std::make_shared<Core::StatisticsImpl>();
};

struct Bus {
	Bus(Core::Application* app, Runtime::Scheduler* scheduler, bool offload) {
		channel = Communication::CANChannel::New();
		channel->SetOffloadProcessing(offload);
		channel->Initialize(app, "Bench");
		for (int i = 0; i < 4; ++i) {
			auto connector = Communication::CANConnector::New();
			connector->Initialize(app, "C" + std::to_string(i));
			connector->Ingress = Communication::Connector::IngressFunction([this](const Event&) {
				received.fetch_add(1, std::memory_order_relaxed);
				return Action::Received;
			});
			connector->AttachToChannel(channel, false);
			connectors.push_back(connector);
		}
		if (scheduler)
			channel->StartComponent(scheduler, nullptr);
	}
	~Bus() {
		for (auto& c : connectors)
			c->AttachToChannel(nullptr, false);
	}
	std::shared_ptr<Communication::CANChannel> channel;
	std::vector<std::shared_ptr<Communication::CANConnector>> connectors;
	std::atomic<uint64_t> received{0};
};

std::shared_ptr<Frames::CANFrameBuilder> Frame() {
	auto frame = std::make_shared<Frames::CANFrameBuilder>();
	frame->ArbIDSet(0x123).DLCSet(8);
	frame->DataSet(std::vector<uint8_t>(8, 0x55));
	return frame;
}

void DirectSubmit(benchmark::State& state) {
	auto app = StatisticsApplication::New(state.range(0) != 0);
	auto scheduler = TestSupport::TestScheduler::New();
	Bus bus(app.get(), scheduler.get(), false);
	auto frame = Frame();
	for (auto _ : state) {
		frame->SetTimestamp(Runtime::Timestamp());
		benchmark::DoNotOptimize(bus.channel->SubmitTraffic(frame, nullptr));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DirectSubmit)->Arg(0)->Arg(1)->ArgName("statistics");

// The drain is held back (the test scheduler runs no thread); the queue is emptied out of the
// timed region whenever it fills.
void QueuedEnqueue(benchmark::State& state) {
	auto app = StatisticsApplication::New(false);
	auto scheduler = TestSupport::TestScheduler::New();
	auto frame = Frame();
	std::unique_ptr<Bus> bus = std::make_unique<Bus>(app.get(), scheduler.get(), true);
	bus->channel->EnqueueEvent(frame, nullptr); // the producer is made once per thread
	std::size_t queued = 1;
	uint64_t counted = 0;
	for (auto _ : state) {
		if (queued == 16384) {
			state.PauseTiming();
			bus = std::make_unique<Bus>(app.get(), scheduler.get(), true);
			bus->channel->EnqueueEvent(frame, nullptr);
			queued = 1;
			state.ResumeTiming();
		}
		const auto before = allocations.load(std::memory_order_relaxed);
		bus->channel->EnqueueEvent(frame, nullptr);
		counted += allocations.load(std::memory_order_relaxed) - before;
		++queued;
	}
	state.counters["allocations_per_frame"] = double(counted) / double(state.iterations());
}
BENCHMARK(QueuedEnqueue);

// Frames per second that one drain thread submits into 4 connectors (with acknowledgements).
void QueuedDrain(benchmark::State& state) {
	auto app = StatisticsApplication::New(false);
	auto scheduler = Runtime::Scheduler::New();
	scheduler->Initialize(app.get(), "Scheduler");
	Bus bus(app.get(), nullptr, true);
	scheduler->AddComponent(bus.channel);
	scheduler->Start();
	auto frame = Frame();
	constexpr uint64_t kFrames = 1000000;
	for (auto _ : state) {
		bus.received = 0;
		uint64_t sent = 0;
		const auto start = std::chrono::steady_clock::now();
		while (sent < kFrames) {
			// Frames and acknowledgements reach 4 connectors each.
			if (sent * 2 - bus.received.load(std::memory_order_relaxed) / 4 > 12000) {
				std::this_thread::yield();
				continue;
			}
			bus.channel->EnqueueEvent(frame, nullptr);
			++sent;
		}
		while (bus.received.load() < kFrames * 8)
			std::this_thread::yield();
		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		state.counters["frames_per_s"] = double(kFrames) / seconds;
	}
	scheduler->Stop();
}
BENCHMARK(QueuedDrain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
