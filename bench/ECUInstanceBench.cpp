// One received CAN frame through a running ECU instance: CanIf RxIndication (TABLE filtering) →
// PduR → COM IMMEDIATE unpacking 8 signals → a native SignalReceived handler that counts, with the
// ECU mutex taken per frame as the point processor takes it. Goal: 1.5 us per frame.

#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

pb::ECUConfiguration Configuration() {
	pb::ECUConfiguration message;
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

} // namespace
