// The AUTOSAR Classic processor's hot paths, with native stand-ins in the link-scope slots:
// - a received CAN data-link point to its frame, I-PDU and 8 signal points (CanIf's and Com's
//   hooks and Com's signal callback raised by the stand-in CanIf, as the real modules raise them),
//   on 1 thread and on 8 threads with one ECU each. Goal: <= 3 us per frame, >= 5 times the
//   frames on 8 threads (canmatrix decodes one such frame in 7.3 us);
// - a transmit signal point to Com's SendSignal. Goal: <= 1 us.
// With the real modules: one ECU with 200 periodic I-PDUs (10, 20 and 100 ms) on a stepped
// scheduler; what its Can driver writes leaves the processor as CAN frame points, which come back
// 5 ms later as received frames and climb to signal points. Goal: at least 100 times real time
// over 60 s of scheduler time, no missed cycle.

#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "Communication/CANController.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalPoint.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/FieldNames.h"
#include "Runtime/ModelSupport.h"
#include "Runtime/Scheduler.h"
#include "Communication/CANFramePoint.h"
#include "PeriodicECUConfiguration.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/Com.pb.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace AUTOSAR::Classic;
using Communication::Processors::AUTOSARClassicProcessor;
using Consuming = Runtime::Point::Consuming<Runtime::Point>;
using Direction = Runtime::Point::Direction;
namespace cm = morvadelle::tarqo::rpc::Communication;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

constexpr int kSignals = 8;

// One started processor whose CAN frame 0x10 carries an I-PDU of eight UINT8 signals.
struct Rig {
	Rig() {
		scheduler->Initialize(app.get(), "Scheduler");
		processor->Initialize(app.get(), "AUTOSAR Classic Processor");
		processor->StartComponent(scheduler.get(), nullptr);
		controller = Init(Communication::CANController::New(), "CAN");
		auto frame = Init(Communication::CANFrame::New(), "Frame");
		cm::CANFrameTriggering triggering;
		triggering.mutable_frametriggeringbase()->mutable_frame()->set_ref("Frame");
		objects = {frame, Init(Communication::CANFrameTriggering::New(triggering), "Triggering")};
		morvadelle::tarqo::rpc::Runtime::CompuMethod compu;
		auto* rational = compu.add_internaltophysical()->mutable_rational();
		rational->add_numerator(0);
		rational->add_numerator(1);
		rational->set_denominator(1);
		objects.push_back(Init(Runtime::CompuMethod::New(compu), "CM"));
		pdu = Init(Communication::ISignalIPDU::New({}), "PDU");
		processor->RegisterCanIfRxPDU(std::static_pointer_cast<Communication::CANFrameTriggering>(objects[1]));
		processor->RegisterComIPDU(pdu);
		for (int i = 0; i < kSignals; ++i) {
			const std::string id = std::to_string(i) + "S";
			cm::ISignal signal;
			signal.mutable_definition()->mutable_compumethod()->set_ref("CM");
			signals.push_back(Init(Communication::ISignal::New(signal), id));
			cm::ISignalToIPDUMapping mapping;
			mapping.mutable_isignal()->set_ref(id);
			processor->RegisterComISignalMapping(Init(Communication::ISignalToIPDUMapping::New(mapping), "M" + id),
			                                     pb::ComSignalType_UINT8);
		}
		auto scope = processor->ECUInstance()->GetLinkScope();
		LinkScope::Guard guard(*scope);
		auto* com = &scope->Ensure<ComLinkScope>();
		auto canIfHook = scope->FindPduHook("CanIf");
		auto comHook = scope->FindPduHook("Com");
		// CanIf, PduR and Com as far as the processor sees them.
		scope->Ensure<CanIfLinkScope>().RxIndication = [=](const Can_HwType*, const PduInfoType* received) {
			PduInfoType up = *received;
			canIfHook->ForEachNative([&](const auto& handler) { handler(0, &up); });
			comHook->ForEachNative([&](const auto& handler) { handler(0, &up); });
			for (uint16_t s = 0; s < kSignals; ++s)
				com->SignalReceived(s, up.SduDataPtr + s, 1, true, 0, &up);
		};
		com->SendSignal = [](uint16_t, const void*) -> uint8_t { return 0; };
		counting = processor->OnPoint().Add([this](Consuming) { ++points; });
	}
	~Rig() { processor->ShutdownEnvironment(); }

	template <typename T>
	std::shared_ptr<T> Init(std::shared_ptr<T> object, const std::string& id) {
		return ModelSupport::Init(std::move(object), *app, id);
	}

	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
	std::shared_ptr<AUTOSARClassicProcessor> processor = AUTOSARClassicProcessor::New();
	std::shared_ptr<Communication::CANController> controller;
	std::shared_ptr<Communication::ISignalIPDU> pdu;
	std::vector<std::shared_ptr<Core::Object>> objects;
	std::vector<std::shared_ptr<Communication::ISignal>> signals;
	Core::CallbackHandle counting;
	uint64_t points = 0;
};

// One ECU per thread: an ECU's basic software runs on one thread at a time.
void ReceivedFrameToSignalPoints(benchmark::State& state) {
	Rig rig;
	const Core::BytesView payload = Core::BytesView::Owning({1, 2, 3, 4, 5, 6, 7, 8});
	for (auto _ : state) {
		auto point = Communication::CANDataLinkPDUPoint::New(Direction::Receive, rig.controller, 0x10, payload, false,
		                                                     false, false);
		if (!rig.processor->SubmitPoint(point))
			state.SkipWithError("the frame was not handed over");
	}
	if (rig.points != (2 + kSignals) * uint64_t(state.iterations()))
		state.SkipWithError("points were lost");
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReceivedFrameToSignalPoints)->Threads(1)->Threads(8)->UseRealTime();

void SignalPointToSendSignal(benchmark::State& state) {
	Rig rig;
	const auto point = rig.signals[0]->NewPoint(Direction::Transmit, {}, std::nullopt, nullptr,
	                                            Runtime::Value(Core::Numeric(int64_t(200))), true);
	for (auto _ : state)
		if (!rig.processor->SubmitPoint(point))
			state.SkipWithError("the signal was not sent");
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SignalPointToSendSignal);

// One ECU running the 200 periodic I-PDUs, configured through the processor's registrations in
// the order that gives the configuration's ids (CanIf PDU i, Com I-PDU and signal i sent, 200 + i
// received).
void PeriodicPdusThroughTheProcessor(benchmark::State& state) {
	using benchsupport::kPeriodicPdus;
	constexpr auto kRun = std::chrono::seconds(60);
	uint64_t frames = 0, signals = 0, missed = 0;
	double wallSeconds = 0;
	for (auto _ : state) {
		auto app = ModelSupport::LanguageApplication::New();
		auto scheduler = Runtime::Scheduler::New();
		scheduler->Initialize(app.get(), "Scheduler");
		scheduler->Realtime(false);
		auto processor = AUTOSARClassicProcessor::New();
		processor->Initialize(app.get(), "AUTOSAR Classic Processor");
		scheduler->AddComponent(processor);
		processor->InitializeEnvironment(scheduler.get(), nullptr);
		std::vector<std::shared_ptr<Core::Object>> objects;
		auto init = [&](auto object, const std::string& id) {
			object->Initialize(app.get(), id);
			objects.push_back(object);
			return object;
		};
		auto controller = init(Communication::CANController::New(), "CAN");
		processor->GetIDForCANController(controller);
		morvadelle::tarqo::rpc::Runtime::CompuMethod compu;
		auto* rational = compu.add_internaltophysical()->mutable_rational();
		rational->add_numerator(0);
		rational->add_numerator(1);
		rational->set_denominator(1);
		init(Runtime::CompuMethod::New(compu), "CM");
		for (int i = 0; i < kPeriodicPdus; ++i) {
			const std::string n = std::to_string(i);
			init(Communication::CANFrame::New(), "F" + n);
			cm::CANFrameTriggering triggering;
			triggering.set_addressingmode(cm::CANFrameTriggering::Standard);
			triggering.mutable_frametriggeringbase()->mutable_frame()->set_ref("F" + n);
			auto t = init(Communication::CANFrameTriggering::New(triggering), "T" + n);
			processor->RegisterCanIfRxPDU(t);
			processor->RegisterCanIfTxPDU(t);
		}
		for (const char* direction : {"Tx", "Rx"})
			for (int i = 0; i < kPeriodicPdus; ++i) {
				const std::string n = direction + std::to_string(i);
				processor->RegisterComIPDU(init(Communication::ISignalIPDU::New({}), "P" + n));
				cm::ISignal signal;
				signal.mutable_definition()->mutable_compumethod()->set_ref("CM");
				init(Communication::ISignal::New(signal), "S" + n);
				cm::ISignalToIPDUMapping mapping;
				mapping.mutable_isignal()->set_ref("S" + n);
				processor->RegisterComISignalMapping(init(Communication::ISignalToIPDUMapping::New(mapping), "M" + n),
				                                     pb::ComSignalType_UINT8);
			}
		{
			auto config = processor->ECUInstance()->GetECUConfiguration();
			auto lock = config->LockConfigurationWrite();
			config->MutableConfiguration().CopyFrom(benchsupport::PeriodicConfiguration());
		}

		// Written frames go back onto the bus; a 5 ms tick receives them.
		std::mutex busMutex;
		std::vector<std::pair<uint32_t, Core::BytesView>> bus;
		benchsupport::CycleWatch cycles;
		frames = signals = 0;
		auto* s = scheduler.get();
		auto watch = processor->OnPoint().Add([&](Consuming point) {
			const auto* frame = dynamic_cast<const Communication::CANFramePoint*>(point.Point().get());
			if (!frame) {
				if (dynamic_cast<const Communication::ISignalPoint*>(point.Point().get()))
					++signals;
				return;
			}
			if (frame->PointDirection() != Direction::Transmit)
				return;
			const auto id = frame->GetAttribute(Runtime::FieldNames::ArbID).GetNumeric()->To<uint32_t>();
			std::lock_guard lock(busMutex);
			cycles.Written(id, s->TimeSinceStart());
			bus.emplace_back(id, frame->GetPayload());
			++frames;
		});
		Core::CallbackHandle loop;
		wallSeconds = benchsupport::RunStepped(*scheduler, kRun, [&](Runtime::Scheduler* sched) {
			loop = sched->GetTimingCallback(std::chrono::milliseconds(5), processor).Add([&](Runtime::Scheduler*) {
				std::vector<std::pair<uint32_t, Core::BytesView>> received;
				{
					std::lock_guard lock(busMutex);
					received.swap(bus);
				}
				for (const auto& [id, payload] : received)
					processor->SubmitPoint(Communication::CANDataLinkPDUPoint::New(Direction::Receive, controller, id,
					                                                               payload, false, false, false));
			});
		});
		loop = {};
		watch = {};
		missed = cycles.Missed(kRun);
	}
	state.counters["frames"] = static_cast<double>(frames);
	state.counters["signal_points"] = static_cast<double>(signals);
	state.counters["missed_cycles"] = static_cast<double>(missed);
	state.counters["times_real_time"] = 60.0 / wallSeconds;
	if (missed != 0)
		state.SkipWithError("cycles were missed");
	else if (frames == 0 || frames - signals > kPeriodicPdus) // the last tick's may still be on the bus
		state.SkipWithError("written frames did not come back as signal points");
}
BENCHMARK(PeriodicPdusThroughTheProcessor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
