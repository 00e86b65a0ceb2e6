// Socket adaptor data path figures on an ONLINE UDP connection whose group uses PDU headers, with
// native stand-ins and the ECU mutex held by the caller as the point processor holds it:
// VXO_RxIndication of datagrams of 10 header PDUs into a native IF upper layer (reported per PDU),
// and SoAd_IfTransmit of a 8-byte PDU to a native UdpTransmit (reported per call), each with the
// allocations it makes in steady state.
#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "AllocationCounting.h"

using benchsupport::allocations;

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

constexpr int RxPdus = 10;
constexpr int PayloadSize = 8;

std::string PduRef(int i) {
	return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(i);
}

pb::ECUConfiguration Configuration() {
	pb::ECUConfiguration m;
	for (int i = 0; i <= RxPdus; ++i)
		m.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->add_pdu()->set_pdulength(PayloadSize);
	auto* local = m.mutable_tcpip()->mutable_tcpipconfig()->add_tcpiplocaladdr();
	local->mutable_tcpipstaticipaddressconfig()->set_tcpipstaticipaddress("10.0.0.1");
	auto* soad = m.mutable_soad();
	soad->add_soadbswmodules()->set_soadbswmoduleref("/Modules/PduR");
	auto* config = soad->mutable_soadconfig();
	auto* routing = config->add_soadroutinggroup();
	routing->set_soadroutinggroupisenabledatinit(true);
	const std::string routingRef = "#/SoAd/SoAdConfig/SoAdRoutingGroup/0";
	const std::string connectionRef = "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0/SoAdSocketConnection/0";
	auto* group = config->add_soadsocketconnectiongroup();
	group->set_soadsocketlocaladdressref("#/TcpIp/TcpIpConfig/TcpIpLocalAddr/0");
	group->set_soadsocketlocalport(5000);
	group->set_soadsocketsoconmodechgnotifupperlayerref("#/SoAd/SoAdBswModules/0");
	group->set_soadsocketautomaticsoconsetup(true);
	group->set_soadpduheaderenable(true);
	group->mutable_soadsocketprotocol()->mutable_soadsocketudp();
	auto* connection = group->add_soadsocketconnection();
	connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteipaddress("10.0.0.2");
	connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteport(5000);
	auto* route = config->add_soadpduroute();
	route->set_soadtxpduref(PduRef(RxPdus));
	auto* dest = route->add_soadpduroutedest();
	dest->set_soadtxsocketconnorsocketconnbundleref(connectionRef);
	dest->set_soadtxpduheaderid(258);
	dest->add_soadtxroutinggroupref(routingRef);
	for (int i = 0; i < RxPdus; ++i) {
		auto* socketRoute = config->add_soadsocketroute();
		socketRoute->set_soadrxpduheaderid(0x100 + i);
		socketRoute->set_soadrxsocketconnorsocketconnbundleref(connectionRef);
		auto* rx = socketRoute->mutable_soadsocketroutedest();
		rx->set_soadrxpduid(i);
		rx->set_soadrxpduref(PduRef(i));
		rx->add_soadrxroutinggroupref(routingRef);
	}
	return m;
}

// A socket adaptor with its connection ONLINE on socket 5, its neighbours native stand-ins.
struct Rig {
	std::shared_ptr<ECUConfiguration> config = ECUConfiguration::New(Configuration());
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<SoAd> soad = SoAd::New(config);
	uint64_t received = 0;

	Rig() {
		LinkScope::Guard guard(*scope);
		for (int i = 0; i <= RxPdus; ++i)
			scope->RegisterPduId("PduR", PduRef(i), PduIdType(i));
		auto& tcpIp = scope->Ensure<TcpIpLinkScope>();
		tcpIp.SoAdGetSocket = [](uint16_t, TcpIp_ProtocolType, uint16_t* socket) {
			*socket = 5;
			return uint8_t(0);
		};
		tcpIp.Bind = [](uint16_t, uint8_t, uint16_t*) { return uint8_t(0); };
		tcpIp.UdpTransmit = [](uint16_t, const uint8_t* data, const TcpIp_SockAddrType*, uint16_t length) {
			benchmark::DoNotOptimize(data[length - 1]);
			return uint8_t(0);
		};
		auto& pduR = scope->Ensure<PduRLinkScope>();
		pduR.SoAdIfRxIndication = [this](uint16_t, const PduInfoType* info) { received += info->SduLength; };
		pduR.SoConModeChg = [](uint16_t, SoAd_SoConModeType) {};
		auto& os = scope->Ensure<OsLinkScope>();
		os.GetCounterValue = [](uint32_t, TickType* value) {
			value->Tick = 0;
			return StatusType(0);
		};
		soad->PreCompile(scope);
		auto& table = scope->Ensure<SoAdLinkScope>();
		table.Init(nullptr);
		table.LocalIpAddrAssignmentChg(0, TCPIP_IPADDR_STATE_ASSIGNED);
		table.MainFunction();
	}
};

void RxIndicationPerPdu(benchmark::State& state) {
	Rig rig;
	std::vector<uint8_t> datagram;
	for (int i = 0; i < RxPdus; ++i) {
		datagram.insert(datagram.end(), {0, 0, 1, uint8_t(i), 0, 0, 0, PayloadSize});
		datagram.insert(datagram.end(), PayloadSize, uint8_t(i));
	}
	TcpIp_SockAddrStorage remote;
	remote.inet = SoAdTypes::Ipv4AddressAndPort("10.0.0.2", 5000).ToSockAddr();
	PduInfoType info;
	info.SduDataPtr = datagram.data();
	info.SduLength = uint16_t(datagram.size());
	LinkScope::Guard guard(*rig.scope);
	auto& table = rig.scope->Ensure<SoAdLinkScope>();
	table.VXO_RxIndication(5, &remote.base, &info);
	const auto before = allocations.load(std::memory_order_relaxed);
	for (auto _ : state)
		table.VXO_RxIndication(5, &remote.base, &info);
	const auto counted = allocations.load(std::memory_order_relaxed) - before;
	if (rig.received != uint64_t(state.iterations() + 1) * RxPdus * PayloadSize)
		state.SkipWithError("PDUs were lost");
	state.SetItemsProcessed(state.iterations() * RxPdus);
	state.counters["allocations_per_pdu"] = double(counted) / double(state.iterations() * RxPdus);
}

void IfTransmitWithHeader(benchmark::State& state) {
	Rig rig;
	std::vector<uint8_t> payload(PayloadSize, 0x5A);
	PduInfoType info;
	info.SduDataPtr = payload.data();
	info.SduLength = uint16_t(payload.size());
	LinkScope::Guard guard(*rig.scope);
	auto& table = rig.scope->Ensure<SoAdLinkScope>();
	if (table.IfTransmit(0, &info) != E_OK)
		state.SkipWithError("IfTransmit refused");
	const auto before = allocations.load(std::memory_order_relaxed);
	for (auto _ : state)
		benchmark::DoNotOptimize(table.IfTransmit(0, &info));
	const auto counted = allocations.load(std::memory_order_relaxed) - before;
	state.SetItemsProcessed(state.iterations());
	state.counters["allocations_per_call"] = double(counted) / double(state.iterations());
}

BENCHMARK(RxIndicationPerPdu);
BENCHMARK(IfTransmitWithHeader);

} // namespace
