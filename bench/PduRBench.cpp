// PDU router and I-PDU multiplexer hot paths: a received frame through the router into COM, an
// upper module's transmission, a container with many short headers and a multiplexed I-PDU.

#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/Com/Com.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/IpduM/IpduM.h"
#include "AUTOSAR/Classic/IpduMLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduR/PduR.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

std::string Pdu(int n) {
	return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(n);
}

// Source 9 on Pdu 0 routed to Pdu 0, which COM receives as I-PDU 0 with 8 UINT8 signals.
struct Ecu {
	Ecu() {
		pb::ECUConfiguration message;
		message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->add_pdu()->set_pdulength(8);
		auto* com = message.mutable_com()->mutable_comconfig();
		auto* ipdu = com->add_comipdu();
		ipdu->set_compduidref(Pdu(0));
		ipdu->set_comipdudirection(pb::ComIPduType::ComIPduDirection_RECEIVE);
		ipdu->set_comipdusignalprocessing(pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE);
		for (int s = 0; s < 8; ++s) {
			auto* signal = com->add_comsignal();
			signal->set_comhandleid(s + 1);
			signal->set_comsignaltype(pb::ComSignalType_UINT8);
			signal->set_comsignalendianness(pb::ComSignalEndianness_LITTLE_ENDIAN);
			signal->set_combitposition(s * 8);
			signal->set_combitsize(8);
			ipdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/" + std::to_string(s));
		}
		auto* paths = message.mutable_pdur()->mutable_pdurroutingpaths();
		auto* src = paths->add_pdursrcpdu();
		src->set_pdursourcepduhandleid(9);
		src->set_pdursrcpduref(Pdu(0));
		paths->add_pdurdestpdu()->set_pdurdestpduref(Pdu(0));
		auto* path = paths->add_pdurroutingpath();
		path->set_pdursrcpdurref("#/PduR/PduRRoutingPaths/PduRSrcPdu/0");
		path->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/0");

		auto& os = scope->Ensure<OsLinkScope>();
		os.GetCounterValue = [](uint32_t, TickType* t) -> StatusType {
			t->Tick = 0;
			return 0;
		};
		os.OS_TICKS2NS_TimeSinceBootCounter = [](int64_t t) { return t; };
		auto config = ECUConfiguration::New(message);
		modules = {PduR::New(config), Com::New(config)};
		LinkScope::Guard guard(*scope);
		for (auto& m : modules)
			m->PreCompile(scope);
		for (auto& m : modules)
			m->Link(scope);
		pdur = &scope->Ensure<PduRLinkScope>();
		pdur->Init(nullptr);
		scope->Ensure<ComLinkScope>().Init(nullptr);
	}
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::vector<std::shared_ptr<BSW>> modules;
	PduRLinkScope* pdur;
};

void BM_RouterToCom8Signals(benchmark::State& state) {
	Ecu ecu;
	std::size_t count = 0;
	auto handler = ecu.scope->Ensure<ComLinkScope>().SignalReceived.Add(
	    [&](uint16_t, const void*, uint16_t, bool, uint16_t, PduInfoType*) { ++count; });
	uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	PduInfoType info;
	info.SduDataPtr = bytes;
	info.SduLength = 8;
	for (auto _ : state) {
		ecu.pdur->CanIfRxIndication(9, &info);
		bytes[0]++;
	}
	benchmark::DoNotOptimize(count);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouterToCom8Signals);

void BM_RouterTransmit(benchmark::State& state) {
	Ecu ecu;
	ecu.scope->RegisterPduId("CanIf", Pdu(0), 4);
	ecu.scope->Ensure<CanIfLinkScope>().Transmit = [](uint16_t, const PduInfoType*) -> uint8_t { return E_OK; };
	uint8_t bytes[8] = {};
	PduInfoType info;
	info.SduDataPtr = bytes;
	info.SduLength = 8;
	for (auto _ : state)
		benchmark::DoNotOptimize(ecu.pdur->ComTransmit(9, &info));
}
BENCHMARK(BM_RouterTransmit);

// The multiplexer of the configuration, its parts registered with the router under the ids
// given, delivering to a counting router slot.
struct Multiplexer {
	Multiplexer(const pb::ECUConfiguration& message, const std::vector<std::pair<std::string, uint16_t>>& upper) {
		for (const auto& [ref, id] : upper)
			scope->RegisterPduId("PduR", ref, id);
		scope->Ensure<PduRLinkScope>().IpduMRxIndication = [this](uint16_t, const PduInfoType* info) {
			delivered += info->SduLength + 1;
		};
		module = IpduM::New(ECUConfiguration::New(message));
		LinkScope::Guard guard(*scope);
		module->PreCompile(scope);
		module->Link(scope);
		table = &scope->Ensure<IpduMLinkScope>();
		table->Init(nullptr);
	}
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<IpduM> module;
	IpduMLinkScope* table;
	std::size_t delivered = 0;
};

// A 64-byte container: 15 short headers, the last with a 4-byte part, all ids configured.
void BM_Container15ShortHeaders(benchmark::State& state) {
	pb::ECUConfiguration message;
	auto* config = message.mutable_ipdum()->mutable_ipdumconfig();
	auto* container = config->add_ipdumcontainerrxpdu();
	container->set_ipdumcontainerrxhandleid(1);
	container->set_ipdumcontainerrxpduref(Pdu(0));
	container->set_ipdumcontainerheadersize(pb::IPDUM_HEADERTYPE_SHORT);
	container->set_ipdumcontainerrxacceptcontainedpdu(pb::IPDUM_ACCEPT_CONFIGURED);
	std::vector<std::pair<std::string, uint16_t>> upper;
	uint8_t bytes[64] = {};
	for (int i = 0; i < 15; ++i) {
		auto* contained = config->add_ipdumcontainedrxpdu();
		contained->set_ipdumcontainedrxincontainerpduref("#/IpduM/IpduMConfig/IpduMContainerRxPdu/0");
		contained->set_ipdumcontainedrxpduref(Pdu(10 + i));
		contained->set_hasipdumcontainedrxpdushortheaderid(true);
		contained->set_ipdumcontainedrxpdushortheaderid(100 + i);
		upper.emplace_back(Pdu(10 + i), static_cast<uint16_t>(i));
		bytes[4 * i + 2] = static_cast<uint8_t>(100 + i);
	}
	bytes[4 * 14 + 3] = 4;
	Multiplexer mux(message, upper);
	PduInfoType info;
	info.SduDataPtr = bytes;
	info.SduLength = 64;
	LinkScope::Guard guard(*mux.scope); // as the hosting processor calls
	for (auto _ : state)
		mux.table->RxIndication(1, &info);
	if (mux.delivered != 19 * state.iterations())
		state.SkipWithError("not every part was delivered");
}
BENCHMARK(BM_Container15ShortHeaders);

// A multiplexed I-PDU: a 12-bit big-endian selector names the dynamic part.
void BM_MultiplexedSelector(benchmark::State& state) {
	pb::ECUConfiguration message;
	auto* m = message.mutable_ipdum()->mutable_ipdumconfig()->add_ipdumrxpathway()->mutable_ipdumrxindication();
	m->set_ipdumrxhandleid(1);
	m->set_ipdumrxindicationpduref(Pdu(0));
	m->set_ipdumbyteorder(pb::IpduMRxIndicationType::IpduMByteOrder_BIG_ENDIAN);
	m->mutable_ipdumselectorfield()->set_ipdumselectorfieldposition(3);
	m->mutable_ipdumselectorfield()->set_ipdumselectorfieldlength(12);
	auto* part = m->add_ipdumrxdynamicpart();
	part->set_ipdumrxselectorvalue(1383);
	part->set_ipdumoutgoingdynamicpduref(Pdu(1));
	Multiplexer mux(message, {{Pdu(1), 7}});
	uint8_t bytes[8] = {0x35, 0x67};
	PduInfoType info;
	info.SduDataPtr = bytes;
	info.SduLength = 8;
	LinkScope::Guard guard(*mux.scope);
	for (auto _ : state)
		mux.table->RxIndication(1, &info);
	if (mux.delivered != 9 * state.iterations())
		state.SkipWithError("the dynamic part was not delivered");
}
BENCHMARK(BM_MultiplexedSelector);

} // namespace
