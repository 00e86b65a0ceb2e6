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

// One CAN driver with one controller under CanIf (TABLE filtering), with one receive hardware
// handle; returns CanIf's init configuration.
pb::CanIfInitCfgType& AddCanController(pb::ECUConfiguration& message) {
	auto* can = message.add_can();
	can->mutable_cangeneral();
	can->mutable_canconfigset()->add_cancontroller();
	auto& canIf = *message.mutable_canif();
	canIf.mutable_canifprivatecfg()->set_canifprivatesoftwarefiltertype(
	    pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_TABLE);
	auto* driver = canIf.add_canifctrldrvcfg();
	driver->set_canifctrldrvnameref("#/Can/0/CanGeneral");
	driver->add_canifctrlcfg()->set_canifctrlcanctrlref("#/Can/0/CanConfigSet/CanController/0");
	auto& init = *canIf.mutable_canifinitcfg();
	init.add_canifinithohcfg()->add_canifhrhcfg()->set_canifhrhcanctrlidref("#/CanIf/CanIfCtrlDrvCfg/0/CanIfCtrlCfg/0");
	return init;
}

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

constexpr int kPeriodicPdus = 200;
constexpr double kPeriods[] = {0.010, 0.020, 0.100};

std::string EcucPdu(int n) {
	return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(n);
}

// PDU i (0-199) is sent as the standard id 0x100 + i every kPeriods[i % 3] seconds and received on
// the same id. EcuC Pdu 3i is COM's sent I-PDU, 3i+1 CanIf's Tx PDU, 3i+2 the received one; each
// carries one UINT8 signal (sent handle i, received handle 200 + i).
pb::ECUConfiguration PeriodicConfiguration() {
	pb::ECUConfiguration message;
	auto& init = AddCanController(message);
	auto* object = message.mutable_can(0)->mutable_canconfigset()->add_canhardwareobject();
	object->set_canidtype(pb::CanHardwareObjectType::CanIdType_MIXED);
	object->set_cancontrollerref("#/Can/0/CanConfigSet/CanController/0");
	auto* hoh = init.mutable_canifinithohcfg(0);
	auto* hth = hoh->add_canifhthcfg();
	hth->set_canifhthidsymref("#/Can/0/CanConfigSet/CanHardwareObject/0");
	hth->set_canifhthcanctrlidref("#/CanIf/CanIfCtrlDrvCfg/0/CanIfCtrlCfg/0");
	init.add_canifbuffercfg()->set_canifbufferhthref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHthCfg/0");

	auto* pdus = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	auto* paths = message.mutable_pdur()->mutable_pdurroutingpaths();
	auto* com = message.mutable_com()->mutable_comconfig();
	com->mutable_comtimebase()->set_comrxtimebase(0.005);
	com->mutable_comtimebase()->set_comtxtimebase(0.005);
	auto route = [&](int from, int to) {
		const int n = paths->pdurroutingpath_size();
		auto* src = paths->add_pdursrcpdu();
		src->set_pdursourcepduhandleid(n);
		src->set_pdursrcpduref(EcucPdu(from));
		paths->add_pdurdestpdu()->set_pdurdestpduref(EcucPdu(to));
		auto* path = paths->add_pdurroutingpath();
		path->set_pdursrcpdurref("#/PduR/PduRRoutingPaths/PduRSrcPdu/" + std::to_string(n));
		path->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/" + std::to_string(n));
	};
	auto addIPdu = [&](int pdu, int handle, bool send) {
		auto* ipdu = com->add_comipdu();
		ipdu->set_comipduhandleid(handle);
		ipdu->set_compduidref(EcucPdu(pdu));
		ipdu->set_comipdudirection(send ? pb::ComIPduType::ComIPduDirection_SEND
		                                : pb::ComIPduType::ComIPduDirection_RECEIVE);
		ipdu->set_comipdusignalprocessing(pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE);
		auto* s = com->add_comsignal();
		s->set_comhandleid(handle);
		s->set_comsignaltype(pb::ComSignalType_UINT8);
		s->set_comsignalendianness(pb::ComSignalEndianness_LITTLE_ENDIAN);
		s->set_combitsize(8);
		ipdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(com->comsignal_size() - 1));
		return ipdu;
	};
	for (int i = 0; i < kPeriodicPdus; ++i) {
		for (int k = 0; k < 3; ++k)
			pdus->add_pdu()->set_pdulength(8);
		auto* tx = init.add_caniftxpducfg();
		tx->set_caniftxpduid(i);
		tx->set_caniftxpducanid(0x100 + i);
		tx->set_caniftxpducanidtype(pb::CanIfTxPduCfgType::CanIfTxPduCanIdType_STANDARD_CAN);
		tx->set_caniftxpdubufferref("#/CanIf/CanIfInitCfg/CanIfBufferCfg/0");
		tx->set_caniftxpduref(EcucPdu(3 * i + 1));
		auto* rx = init.add_canifrxpducfg();
		rx->set_canifrxpduid(i);
		rx->set_canifrxpducanid(0x100 + i);
		rx->set_canifrxpducanidmask(0xFFFFFFFF);
		rx->set_canifrxpducanidtype(pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN);
		rx->set_canifrxpdudatalength(8);
		rx->set_canifrxpduhrhidref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0");
		rx->set_canifrxpduref(EcucPdu(3 * i + 2));
		rx->set_canifrxpduuserrxindicationul(pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR);
		route(3 * i, 3 * i + 1);
		route(3 * i + 2, 3 * i + 2);
		auto* mode = addIPdu(3 * i, i, true)->mutable_comtxipdu()->mutable_comtxmodetrue()->mutable_comtxmode();
		mode->set_comtxmodemode(pb::ComTxModeType::ComTxModeMode_PERIODIC);
		mode->set_comtxmodetimeperiod(kPeriods[i % 3]);
		addIPdu(3 * i + 2, kPeriodicPdus + i, false);
	}
	return message;
}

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
		std::vector<std::chrono::nanoseconds> lastWrite(kPeriodicPdus, std::chrono::nanoseconds(-1));
		writes = received = missed = 0;
		auto* s = scheduler.get();
		auto record = [&](uint16_t, const Can_PduType* pdu) -> uint8_t {
			const auto i = pdu->id - 0x100;
			const auto now = s->TimeSinceStart();
			const auto period = std::chrono::nanoseconds(std::llround(kPeriods[i % 3] * 1e9));
			const auto since = lastWrite[i].count() < 0 ? now + period : now - lastWrite[i];
			if (since > period)
				missed += static_cast<uint64_t>(since / period) - 1;
			lastWrite[i] = now;
			Frame frame{pdu->id, {}};
			std::copy(pdu->sdu, pdu->sdu + pdu->length, frame.data.begin());
			bus.push_back(frame);
			++writes;
			return E_OK;
		};
		Core::CallbackHandle counter, loop;
		auto done = std::make_shared<std::promise<void>>();
		auto finished = done->get_future();
		scheduler->QueueThreadFunction([&, done](Runtime::Scheduler* sched) {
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
			sched->WaitFor(kRun);
			done->set_value();
		});
		const auto start = std::chrono::steady_clock::now();
		scheduler->Start();
		finished.get();
		wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		scheduler->Stop();
		loop = {};
		counter = {};
		// Each I-PDU's periods since its last write up to the end count too.
		for (int i = 0; i < kPeriodicPdus; ++i) {
			const auto period = std::chrono::nanoseconds(std::llround(kPeriods[i % 3] * 1e9));
			const auto gap = lastWrite[i].count() < 0 ? std::chrono::nanoseconds(kRun) : kRun - lastWrite[i];
			if (gap > period)
				missed += static_cast<uint64_t>(gap / period) - (lastWrite[i].count() < 0 ? 0 : 1);
		}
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
