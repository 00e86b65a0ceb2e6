// One received CAN frame through a running ECU instance: CanIf RxIndication (TABLE filtering) →
// PduR → COM IMMEDIATE unpacking 8 signals → a native SignalReceived handler that counts, with the
// ECU mutex taken per frame as the point processor takes it. Goal: 1.5 us per frame.
//
// One ECU with 200 periodic I-PDUs (10, 20 and 100 ms) on a stepped scheduler: COM → PduR → CanIf
// → the driver's Write, whose frames come back through CanIf reception to 200 receive I-PDUs,
// over 60 s of scheduler time. Goal: at least 100 times real time on one core, no missed cycle.

#include "AUTOSAR/Classic/Can/Can.h"
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "Core/ObjectModelSupport.h"
#include "PeriodicECUConfiguration.h"
#include "Runtime/Scheduler.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;
using benchsupport::AddCanController;
using benchsupport::kPeriodicPdus;
using benchsupport::PeriodicConfiguration;

pb::ECUConfiguration Configuration() {
	pb::ECUConfiguration message;
	auto& init = AddCanController(message);
	const std::string pdu = "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/0";
	message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->add_pdu()->set_pdulength(8);
	auto* rx = init.add_canifrxpducfg();
	rx->set_canifrxpducanid(0x123);
	rx->set_canifrxpducanidmask(0xFFFFFFFF);
	rx->set_canifrxpducanidtype(pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN);
	rx->set_canifrxpdudatalength(8);
	rx->set_canifrxpduhrhidref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0");
	rx->set_canifrxpduref(pdu);
	rx->set_canifrxpduuserrxindicationul(pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR);
	auto* paths = message.mutable_pdur()->mutable_pdurroutingpaths();
	paths->add_pdursrcpdu()->set_pdursrcpduref(pdu);
	paths->add_pdurdestpdu()->set_pdurdestpduref(pdu);
	auto* path = paths->add_pdurroutingpath();
	path->set_pdursrcpdurref("#/PduR/PduRRoutingPaths/PduRSrcPdu/0");
	path->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/0");
	auto* com = message.mutable_com()->mutable_comconfig();
	auto* ipdu = com->add_comipdu();
	ipdu->set_compduidref(pdu);
	ipdu->set_comipdudirection(pb::ComIPduType::ComIPduDirection_RECEIVE);
	ipdu->set_comipdusignalprocessing(pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE);
	for (int i = 0; i < 8; ++i) {
		auto* s = com->add_comsignal();
		s->set_comhandleid(i);
		s->set_comsignaltype(pb::ComSignalType_UINT8);
		s->set_comsignalendianness(pb::ComSignalEndianness_LITTLE_ENDIAN);
		s->set_combitposition(8 * i);
		s->set_combitsize(8);
		ipdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(i));
	}
	return message;
}

void CanFrameToEightSignals(benchmark::State& state) {
	auto scope = LinkScope::New();
	auto config = ECUConfiguration::New(Configuration());
	auto ecu = ECUInstance::New(config, scope);
	ecu->UnsuppressConfigurationUpdates();
	uint64_t signals = 0;
	CanIfLinkScope* canIf;
	Core::CallbackHandle handle;
	{
		LinkScope::Guard guard(*scope);
		canIf = &scope->Ensure<CanIfLinkScope>();
		handle = scope->Ensure<ComLinkScope>().SignalReceived.Add(
		    [&](uint16_t, const void*, uint16_t, bool, uint16_t, PduInfoType*) { ++signals; });
	}
	std::array<uint8_t, 8> payload{1, 2, 3, 4, 5, 6, 7, 8};
	PduInfoType info;
	info.SduDataPtr = payload.data();
	info.SduLength = payload.size();
	const Can_HwType mailbox{0x123, 0, 0};
	for (auto _ : state) {
		LinkScope::Guard guard(*scope);
		canIf->RxIndication(&mailbox, &info);
	}
	if (signals != 8 * static_cast<uint64_t>(state.iterations()))
		state.SkipWithError("signals were lost");
	state.SetItemsProcessed(state.iterations());
}

BENCHMARK(CanFrameToEightSignals);

void PeriodicPdusSteppedTime(benchmark::State& state) {
	constexpr auto kRun = std::chrono::seconds(60);
	auto app = TestSupport::TestApplication::New();
	uint64_t writes = 0, received = 0, missed = 0;
	double wallSeconds = 0;
	for (auto _ : state) {
		auto scheduler = Runtime::Scheduler::New();
		scheduler->Initialize(app.get(), "Scheduler");
		scheduler->Realtime(false);
		auto scope = LinkScope::New();
		auto ecu = ECUInstance::New(ECUConfiguration::New(PeriodicConfiguration()), scope);
		ecu->Initialize(app.get(), "ECU");
		scheduler->AddComponent(ecu);
		// The driver keeps what it is asked to write; a tick at COM's 5 ms time base puts it back on
		// the bus, into CanIf reception.
		struct Frame {
			uint32_t id;
			std::array<uint8_t, 8> data;
		};
		std::vector<Frame> bus;
		benchsupport::CycleWatch cycles;
		writes = received = 0;
		auto* s = scheduler.get();
		auto record = [&](uint16_t, const Can_PduType* pdu) -> uint8_t {
			cycles.Written(pdu->id, s->TimeSinceStart());
			Frame frame{pdu->id, {}};
			std::copy(pdu->sdu, pdu->sdu + pdu->length, frame.data.begin());
			bus.push_back(frame);
			++writes;
			return E_OK;
		};
		Core::CallbackHandle counter, loop;
		wallSeconds = benchsupport::RunStepped(*scheduler, kRun, [&](Runtime::Scheduler* sched) {
			{
				LinkScope::Guard guard(*scope);
				scope->CanInstance(0).Write = record;
				counter = scope->Ensure<ComLinkScope>().SignalReceived.Add(
				    [&](uint16_t, const void*, uint16_t, bool, uint16_t, PduInfoType*) { ++received; });
			}
			auto* canIf = &scope->Ensure<CanIfLinkScope>();
			loop = sched->GetTimingCallback(std::chrono::milliseconds(5), ecu).Add([&, canIf](Runtime::Scheduler*) {
				LinkScope::Guard guard(*scope);
				for (auto& frame : bus) {
					const Can_HwType mailbox{frame.id, 0, 0};
					PduInfoType info;
					info.SduDataPtr = frame.data.data();
					info.SduLength = 8;
					canIf->RxIndication(&mailbox, &info);
				}
				bus.clear();
			});
		});
		loop = {};
		counter = {};
		missed = cycles.Missed(kRun);
	}
	state.counters["writes"] = static_cast<double>(writes);
	state.counters["received"] = static_cast<double>(received);
	state.counters["missed_cycles"] = static_cast<double>(missed);
	state.counters["times_real_time"] = 60.0 / wallSeconds;
	if (missed != 0)
		state.SkipWithError("cycles were missed");
	else if (writes == 0 || writes - received > kPeriodicPdus) // the last tick's may still be on the bus
		state.SkipWithError("written frames were not received");
}
BENCHMARK(PeriodicPdusSteppedTime)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
