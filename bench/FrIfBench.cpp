// One FlexRay cycle ring of the FlexRay interface: 64 cluster main-function calls, each running
// one job that packs an L-PDU of four PDUs (decoupled transmission, the PDUs asked from a native
// PduR through trigger transmit) and receives and indicates the L-PDU of four PDUs that the Fr
// driver got back from a loopback bus in the same slot. Everything runs under the ECU mutex, as
// the scheduler's main functions do. Reports the time of one ring (64 calls).

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/FrConfig.h"
#include "AUTOSAR/Classic/FrIf/FrIf.h"
#include "AUTOSAR/Classic/FrIfLinkScope.h"
#include "AUTOSAR/Classic/FrLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "support/FlexRayLoopback.h"

#include <benchmark/benchmark.h>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;
using Op = pb::FrIfCommunicationOperationType;

void CycleRing(benchmark::State& state) {
	frtest::FrConfig cfg;
	cfg.Driver();
	cfg.Controller().set_friffrctrlref("#/Fr/0/FrMultipleConfiguration/FrController/0");
	cfg.Cluster().mutable_frifjoblist()->set_frifabstimerref(
	    "#/Fr/0/FrMultipleConfiguration/FrController/0/FrAbsoluteTimer/0");
	auto* ecuc = cfg.message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	std::vector<std::pair<std::string, uint16_t>> pdurIds;
	std::vector<frtest::FrConfig::InFrame> txPdus, rxPdus;
	for (int i = 0; i < 8; ++i) {
		ecuc->add_pdu()->set_pdulength(2);
		const std::string ref = "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(i);
		auto* direction = cfg.FrIf().add_frifpdu()->mutable_frifpdudirection();
		if (i < 4) {
			auto* tx = direction->mutable_friftxpdu();
			tx->set_friftxpduid(i);
			tx->set_friftxpduref(ref);
			tx->set_frifnonemode(true);
			tx->set_frifusertxul(pb::FrIfTxPduType::FrIfUserTxUL_PDUR);
			txPdus.push_back({i, uint64_t(2 * i), 0});
		} else {
			auto* rx = direction->mutable_frifrxpdu();
			rx->set_frifrxpduref(ref);
			rx->set_frifuserrxindicationul(pb::FrIfRxPduType::FrIfUserRxIndicationUL_PDUR);
			rxPdus.push_back({i, uint64_t(2 * (i - 4)), 0});
		}
		pdurIds.emplace_back(ref, static_cast<uint16_t>(i));
	}
	cfg.AddLPdu(0, {.slot = 5, .base = 0, .repetition = 1, .length = 8}, cfg.AddStructure(txPdus));
	cfg.AddLPdu(1, {.slot = 5, .base = 0, .repetition = 1, .length = 8}, cfg.AddStructure(rxPdus));
	for (int cycle = 0; cycle < 64; ++cycle) {
		auto* job = cfg.Cluster().mutable_frifjoblist()->add_frifjob();
		job->set_frifcycle(cycle);
		auto* send = job->add_frifcommunicationoperation();
		send->set_frifcommunicationaction(Op::FrIfCommunicationAction_DECOUPLED_TRANSMISSION);
		send->set_friflpduidxref("#/FrIf/FrIfConfig/FrIfCluster/0/FrIfController/0/FrIfLPdu/0");
		auto* receive = job->add_frifcommunicationoperation();
		receive->set_frifcommunicationaction(Op::FrIfCommunicationAction_RECEIVE_AND_INDICATE);
		receive->set_friflpduidxref("#/FrIf/FrIfConfig/FrIfCluster/0/FrIfController/0/FrIfLPdu/1");
		receive->set_frifrxcomopmaxloop(1);
	}

	auto config = ECUConfiguration::New(cfg.message);
	auto scope = LinkScope::New();
	LinkScope::Guard guard(*scope);
	for (const auto& [ref, id] : pdurIds)
		scope->RegisterPduId("PduR", ref, id);
	auto driver = BSWFactories::Fr().create(config, 0);
	auto frIf = BSWFactories::FrIf().create(config, 0);
	for (const auto& module : {driver, frIf}) {
		module->PreCompile(scope);
		module->Link(scope);
	}
	scope->FrInstance(0).Init(nullptr);
	testsupport::FlexRayLoopback loopback(scope->FrInstance(0));
	auto& pduR = scope->Ensure<PduRLinkScope>();
	pduR.FrIfTriggerTransmit = [](uint16_t id, PduInfoType* info) -> uint8_t {
		info->SduDataPtr[0] = static_cast<uint8_t>(id);
		info->SduDataPtr[1] = 0x5A;
		return E_OK;
	};
	uint64_t indicated = 0;
	pduR.FrIfRxIndication = [&](uint16_t, const PduInfoType* info) { indicated += info->SduLength; };
	auto& table = scope->Ensure<FrIfLinkScope>();
	table.Init(nullptr);
	table.SetState(0, FRIF_GOTO_ONLINE);
	const std::string cluster = "#/FrIf/FrIfConfig/FrIfCluster/0";
	for (auto _ : state)
		for (int call = 0; call < 64; ++call)
			table.MainFunction(cluster);
	if (indicated != state.iterations() * 64 * 8)
		state.SkipWithError("PDUs were lost on the way");
	state.SetItemsProcessed(state.iterations() * 64);
}

BENCHMARK(CycleRing)->Unit(benchmark::kMicrosecond);

} // namespace
