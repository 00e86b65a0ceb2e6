// CanIf Transmit of a STATIC Tx PDU without metadata down to a native driver Write that does
// nothing: the cost of the CAN interface's transmit path through its call table, with the ECU
// mutex held by the caller as an upper layer's call holds it. Reports transmits per second.

#include "AUTOSAR/Classic/Can/Can.h"
#include "AUTOSAR/Classic/CanIf/CanIf.h"
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <array>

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

} // namespace
