// CanIf Transmit of a STATIC Tx PDU without metadata down to a native driver Write that does
// nothing: the cost of the CAN interface's transmit path through its call table, with the ECU
// mutex held by the caller as an upper layer's call holds it. Reports transmits per second.
// CanIf RxIndication up to a native PduR slot that counts: under TABLE filtering with one Rx PDU
// (goal 300 ns per frame), and under LINEAR filtering over 500 Rx PDUs matching the last one,
// with the match cache (an exported point; goal 400 ns) and without it (goal 5 us).

#include "AUTOSAR/Classic/Can/Can.h"
#include "AUTOSAR/Classic/CanIf/CanIf.h"
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "Runtime/RuntimeTestSupport.h"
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
	can->mutable_canconfigset()->add_cancontroller()->set_cancontrollerid(0);
	can->mutable_canconfigset()->add_canhardwareobject()->set_canobjectid(1);
	auto& canIf = *message.mutable_canif();
	auto* driver = canIf.add_canifctrldrvcfg();
	driver->set_canifctrldrvnameref("#/Can/0/CanGeneral");
	auto* controller = driver->add_canifctrlcfg();
	controller->set_canifctrlcanctrlref("#/Can/0/CanConfigSet/CanController/0");
	auto& init = *canIf.mutable_canifinitcfg();
	init.add_canifbuffercfg()->set_canifbufferhthref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHthCfg/0");
	auto* hth = init.add_canifinithohcfg()->add_canifhthcfg();
	hth->set_canifhthcanctrlidref("#/CanIf/CanIfCtrlDrvCfg/0/CanIfCtrlCfg/0");
	hth->set_canifhthidsymref("#/Can/0/CanConfigSet/CanHardwareObject/0");
	message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->add_pdu()->set_pdulength(8);
	auto* tx = init.add_caniftxpducfg();
	tx->set_caniftxpducanid(0x123);
	tx->set_caniftxpdutype(pb::CanIfTxPduCfgType::CanIfTxPduType_STATIC);
	tx->set_caniftxpdubufferref("#/CanIf/CanIfInitCfg/CanIfBufferCfg/0");
	tx->set_caniftxpduref("#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/0");
	return message;
}

void TransmitStatic(benchmark::State& state) {
	auto config = ECUConfiguration::New(Configuration());
	auto scope = LinkScope::New();
	auto canIf = CanIf::New(config);
	LinkScope::Guard guard(*scope);
	canIf->PreCompile(scope);
	canIf->Link(scope);
	auto& table = scope->Ensure<CanIfLinkScope>();
	table.Init(nullptr);
	scope->CanInstance(0).Write = [](uint16_t, const Can_PduType* pdu) -> uint8_t {
		benchmark::DoNotOptimize(pdu->id);
		return E_OK;
	};
	std::array<uint8_t, 8> payload{};
	PduInfoType info;
	info.SduDataPtr = payload.data();
	info.SduLength = payload.size();
	for (auto _ : state)
		benchmark::DoNotOptimize(table.Transmit(0, &info));
	state.SetItemsProcessed(state.iterations());
}

BENCHMARK(TransmitStatic);

// `pdus` Rx PDUs on ids 0x100 upwards (standard), the last one received.
void Receive(benchmark::State& state, pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterTypeEnumType filter, int pdus,
             bool exported) {
	auto message = Configuration();
	message.mutable_canif()->mutable_canifprivatecfg()->set_canifprivatesoftwarefiltertype(filter);
	auto& init = *message.mutable_canif()->mutable_canifinitcfg();
	init.mutable_canifinithohcfg(0)->add_canifhrhcfg()->set_canifhrhcanctrlidref(
	    "#/CanIf/CanIfCtrlDrvCfg/0/CanIfCtrlCfg/0");
	auto* collection = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	for (int i = 0; i < pdus; ++i) {
		collection->add_pdu()->set_pdulength(8);
		auto* rx = init.add_canifrxpducfg();
		rx->set_canifrxpduid(i);
		rx->set_canifrxpducanid(0x100 + i);
		rx->set_canifrxpducanidmask(0x7FF);
		rx->set_canifrxpducanidtype(pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_STANDARD_CAN);
		rx->set_canifrxpduhrhidref("#/CanIf/CanIfInitCfg/CanIfInitHohCfg/0/CanIfHrhCfg/0");
		rx->set_canifrxpduref("#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(i + 1));
		rx->set_canifrxpduuserrxindicationul(pb::CanIfRxPduCfgType::CanIfRxPduUserRxIndicationUL_PDUR);
	}
	auto config = ECUConfiguration::New(message);
	auto scope = LinkScope::New();
	auto canIf = CanIf::New(config);
	LinkScope::Guard guard(*scope);
	canIf->PreCompile(scope);
	canIf->Link(scope);
	for (int i = 0; i < pdus; ++i)
		scope->RegisterPduId("PduR", "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(i + 1), i);
	auto& table = scope->Ensure<CanIfLinkScope>();
	table.Init(nullptr);
	uint64_t delivered = 0;
	scope->Ensure<PduRLinkScope>().CanIfRxIndication = [&](uint16_t, const PduInfoType*) { ++delivered; };
	std::array<uint8_t, 8> payload{};
	PduInfoType info;
	info.SduDataPtr = payload.data();
	info.SduLength = payload.size();
	if (exported) {
		auto point = TestSupport::TestPoint::Make();
		point->SetProcessingFlags(Runtime::ProcessingFlags::Export);
		info.Point = Runtime::Consuming<Runtime::Point>(std::shared_ptr<Runtime::Point>(point));
	}
	const Can_HwType mailbox{static_cast<uint32_t>(0x100 + pdus - 1), 0, 0};
	for (auto _ : state)
		table.RxIndication(&mailbox, &info);
	if (delivered != static_cast<uint64_t>(state.iterations()))
		state.SkipWithError("a frame was not delivered");
	state.SetItemsProcessed(state.iterations());
}

void RxIndicationTable(benchmark::State& state) {
	Receive(state, pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_TABLE, 1, false);
}
void RxIndicationLinear500Cached(benchmark::State& state) {
	Receive(state, pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_LINEAR, 500, true);
}
void RxIndicationLinear500Uncached(benchmark::State& state) {
	Receive(state, pb::CanIfPrivateCfgType::CanIfPrivateSoftwareFilterType_LINEAR, 500, false);
}

BENCHMARK(RxIndicationTable);
BENCHMARK(RxIndicationLinear500Cached);
BENCHMARK(RxIndicationLinear500Uncached);

} // namespace
