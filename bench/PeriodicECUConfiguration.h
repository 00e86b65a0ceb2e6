#pragma once
// ECU configurations that several benchmarks run: one CAN controller under CanIf, and one ECU with
// 200 periodic I-PDUs that it sends and receives on one CAN bus, with the watch of their cycles
// and the stepped run they are measured on.

#include "Runtime/Scheduler.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace benchsupport {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

// One CAN driver with one controller under CanIf (TABLE filtering), with one receive hardware
// handle; returns CanIf's init configuration.
inline pb::CanIfInitCfgType& AddCanController(pb::ECUConfiguration& message) {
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

constexpr int kPeriodicPdus = 200;
constexpr double kPeriods[] = {0.010, 0.020, 0.100};

inline std::string EcucPdu(int n) {
	return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(n);
}

// PDU i (0-199) is sent as the standard id 0x100 + i every kPeriods[i % 3] seconds and received on
// the same id. EcuC Pdu 3i is COM's sent I-PDU, 3i+1 CanIf's Tx PDU, 3i+2 the received one; each
// carries one UINT8 signal (sent handle i, received handle 200 + i).
inline pb::ECUConfiguration PeriodicConfiguration() {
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

// The writes of the periodic I-PDUs (frame identifier 0x100 + i) on scheduler time, and the cycles
// they missed. Not thread-safe: writes are recorded under the caller's lock.
class CycleWatch {
public:
	void Written(uint32_t id, std::chrono::nanoseconds now) {
		const auto i = id - 0x100;
		const auto period = Period(i);
		const auto since = lastWrite[i].count() < 0 ? now + period : now - lastWrite[i];
		if (since > period)
			missed += static_cast<uint64_t>(since / period) - 1;
		lastWrite[i] = now;
	}
	// The cycles missed, each I-PDU's periods from its last write to the end of the run included.
	uint64_t Missed(std::chrono::nanoseconds run) const {
		uint64_t total = missed;
		for (int i = 0; i < kPeriodicPdus; ++i) {
			const auto period = Period(i);
			const auto gap = lastWrite[i].count() < 0 ? run : run - lastWrite[i];
			if (gap > period)
				total += static_cast<uint64_t>(gap / period) - (lastWrite[i].count() < 0 ? 0 : 1);
		}
		return total;
	}

private:
	static std::chrono::nanoseconds Period(uint32_t i) {
		return std::chrono::nanoseconds(std::llround(kPeriods[i % 3] * 1e9));
	}

	std::vector<std::chrono::nanoseconds> lastWrite =
	    std::vector<std::chrono::nanoseconds>(kPeriodicPdus, std::chrono::nanoseconds(-1));
	uint64_t missed = 0;
};

// Starts the (stepped) scheduler, runs `setup` on a thread of it and then lets `run` of scheduler
// time pass, and stops it; returns the wall-clock seconds the run took.
inline double RunStepped(Runtime::Scheduler& scheduler, std::chrono::seconds run,
                         std::function<void(Runtime::Scheduler*)> setup) {
	auto done = std::make_shared<std::promise<void>>();
	auto finished = done->get_future();
	scheduler.QueueThreadFunction([&setup, run, done](Runtime::Scheduler* s) {
		setup(s);
		s->WaitFor(run);
		done->set_value();
	});
	const auto start = std::chrono::steady_clock::now();
	scheduler.Start();
	finished.get();
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	scheduler.Stop();
	return seconds;
}

} // namespace benchsupport
