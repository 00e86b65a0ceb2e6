// FlexRay and LIN bus figures: a direct LIN submission to 2 no-op native connectors, the
// FlexRay discovery lookup of a known slot on 1 and 8 threads (with the allocations it makes),
// a FlexRay data-link point made and read, and a transmit-buffer update among 1,000 recorded
// buffers. The python-can peer of the LIN figure is BM_PythonCanVirtualSendReceive of
// tarqo_bench_CANControllerBench (a message sent and received on python-can's virtual bus).
#include "Communication/FlexRayController.h"
#include "Communication/FlexRayDataLinkPDUPoint.h"
#include "Communication/FlexRayDiscoveryProcessor.h"
#include "Communication/LINChannel.h"
#include "Communication/LINConnector.h"
#include "Frames/FlexRayFrameBuilder.h"
#include "Frames/FlexRayTransmitBufferUpdate.h"
#include "Frames/FrameBuilder.h"
#include "Runtime/FieldNames.h"
#include "Runtime/RuntimeTestSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounting.h"

namespace {

namespace Tags = Runtime::FieldNames;
using Action = Communication::Connector::IngressActions;
using Event = std::shared_ptr<Frames::NetworkEvent>;

void BM_LINSubmitTraffic(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	auto channel = Communication::LINChannel::New();
	channel->Initialize(app.get(), "LIN1");
	std::vector<std::shared_ptr<Communication::LINConnector>> connectors;
	for (int i = 0; i < 2; ++i) {
		auto connector = Communication::LINConnector::New();
		connector->Initialize(app.get(), "Node " + std::to_string(i));
		connector->Ingress = Communication::Connector::IngressFunction([](const Event&) { return Action::Received; });
		connector->AttachToChannel(channel, false);
		connectors.push_back(connector);
	}
	channel->StartComponent(scheduler.get(), nullptr);
	auto frame = std::make_shared<Frames::FrameBuilder>();
	frame->SetType(Frames::FrameType::LIN);
	frame->DataSet(std::vector<uint8_t>{0x3C, 1, 2, 3, 4, 5, 6, 7, 8});
	for (auto _ : state) {
		frame->SetTimestamp(Runtime::Timestamp());
		benchmark::DoNotOptimize(channel->SubmitTraffic(frame, nullptr));
	}
	state.SetItemsProcessed(state.iterations());
	for (auto& c : connectors)
		c->AttachToChannel(nullptr, false);
}
BENCHMARK(BM_LINSubmitTraffic);

std::shared_ptr<Frames::FlexRayFrameBuilder> Slot(uint16_t slot) {
	auto frame = std::make_shared<Frames::FlexRayFrameBuilder>();
	frame->SetSlotID(slot).SetCycle(5).SetChannel(Frames::FlexRayChannel::A);
	frame->DataSet(std::vector<uint8_t>(16, 0xA5));
	return frame;
}

// Each thread tags its own point of its own slot again and again, in the one table.
std::shared_ptr<TestSupport::TestApplication> sharedApp;
std::shared_ptr<Communication::FlexRayController> sharedController;
std::shared_ptr<Communication::FlexRayDiscoveryProcessor> sharedProcessor;

void BM_FlexRayDiscoveryKnownKey(benchmark::State& state) {
	if (state.thread_index() == 0) {
		sharedApp = TestSupport::TestApplication::New();
		auto made = Communication::FlexRayController::New();
		made->Initialize(sharedApp.get(), "FR Node");
		auto processor = Communication::FlexRayDiscoveryProcessor::New();
		processor->Initialize(sharedApp.get(), "FR Node Discovery Processor");
		std::atomic_store(&sharedProcessor, processor);
		std::atomic_store(&sharedController, made); // published last: the other threads wait for it
	}
	std::shared_ptr<Communication::FlexRayController> controller;
	while (!(controller = std::atomic_load(&sharedController)))
		;
	auto processor = std::atomic_load(&sharedProcessor);
	Runtime::Consuming<Runtime::Point> point(
	    Communication::FlexRayDataLinkPDUPoint::New(controller, Slot(uint16_t(10 + state.thread_index()))));
	processor->SubmitPoint(point); // discovers the thread's slot
	uint64_t allocated = 0;
	for (auto _ : state) {
		point->SetTraceable(nullptr);
		const auto before = benchsupport::allocations.load(std::memory_order_relaxed);
		benchmark::DoNotOptimize(processor->SubmitPoint(point));
		allocated += benchsupport::allocations.load(std::memory_order_relaxed) - before;
	}
	state.SetItemsProcessed(state.iterations());
	if (state.thread_index() == 0) {
		state.counters["allocations_per_point"] = double(allocated) / double(state.iterations());
		std::atomic_store(&sharedController, std::shared_ptr<Communication::FlexRayController>());
		std::atomic_store(&sharedProcessor, std::shared_ptr<Communication::FlexRayDiscoveryProcessor>());
	}
}
BENCHMARK(BM_FlexRayDiscoveryKnownKey)->Threads(1)->Threads(8)->UseRealTime();

void BM_FlexRayDataLinkPointNewAndRead(benchmark::State& state) {
	auto controller = Communication::FlexRayController::New();
	auto frame = Slot(100);
	const Core::Tag* tags[] = {&Tags::WireType, &Tags::Cycle, &Tags::SlotID, &Tags::Symbol,
	                           &Tags::CRCStatus, &Tags::Channel, &Tags::IsNullFrame};
	for (auto _ : state) {
		auto point = Communication::FlexRayDataLinkPDUPoint::New(controller, frame);
		for (const auto* tag : tags)
			benchmark::DoNotOptimize(point->GetAttribute(*tag));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlexRayDataLinkPointNewAndRead);

// The update of the last of 1,000 recorded buffers: the record is searched to its end.
void BM_FlexRayUpdateTransmitBuffer(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	auto controller = Communication::FlexRayController::New();
	controller->Initialize(app.get(), "FR Node");
	controller->InitializeEnvironment(scheduler.get(), nullptr);
	controller->StartComponent(scheduler.get(), nullptr);
	using Update = Frames::FlexRayTransmitBufferUpdate;
	auto make = [](uint16_t slot) {
		return Update::New(Core::BytesView::Owning(std::vector<uint8_t>(16, 0x11)), Runtime::Timestamp(), nullptr, nullptr,
		                   0, 1, Update::Mode::Continuous, Frames::FlexRayChannel::A, slot);
	};
	Core::Logger::Instance().SetOutputToNone();
	for (uint16_t slot = 1; slot <= 1000; ++slot)
		controller->SubmitEvent(make(slot));
	Core::Logger::Instance().SetOutputToStdout();
	auto last = make(1000);
	for (auto _ : state)
		controller->SubmitEvent(last);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlexRayUpdateTransmitBuffer);

} // namespace
