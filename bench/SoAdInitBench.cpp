// SoAd_Init over a large configuration: 2,000 IF PDU routes, 2,000 socket routes and 500
// socket connections in 50 UDP groups, each route with its own EcuC PDU. Reports the time of one
// initialisation (module creation, PreCompile and SoAd_Init) in milliseconds of wall time.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace AUTOSAR::Classic;

ECUConfiguration::Message Large() {
	constexpr int Routes = 2000, Groups = 50, PerGroup = 10;
	ECUConfiguration::Message m;
	auto* pdus = m.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	for (int i = 0; i < 2 * Routes; ++i)
		pdus->add_pdu()->set_pdulength(8);
	auto* local = m.mutable_tcpip()->mutable_tcpipconfig()->add_tcpiplocaladdr();
	local->mutable_tcpipstaticipaddressconfig()->set_tcpipstaticipaddress("10.0.0.1");
	auto* soad = m.mutable_soad();
	soad->add_soadbswmodules()->set_soadbswmoduleref("/Modules/PduR");
	auto* config = soad->mutable_soadconfig();
	for (int g = 0; g < Groups; ++g) {
		auto* group = config->add_soadsocketconnectiongroup();
		group->set_soadsocketlocaladdressref("#/TcpIp/TcpIpConfig/TcpIpLocalAddr/0");
		group->set_soadsocketsoconmodechgnotifupperlayerref("#/SoAd/SoAdBswModules/0");
		for (int c = 0; c < PerGroup; ++c) {
			auto* connection = group->add_soadsocketconnection();
			connection->set_soadsocketid(g * PerGroup + c);
			connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteipaddress("10.1.0." + std::to_string(c + 2));
			connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteport(30490);
		}
	}
	auto connectionRef = [](int i) {
		return "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/" + std::to_string(i / PerGroup % Groups) +
		       "/SoAdSocketConnection/" + std::to_string(i % PerGroup);
	};
	for (int i = 0; i < Routes; ++i) {
		auto* route = config->add_soadpduroute();
		route->set_soadtxpduid(i);
		route->set_soadtxpduref("#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(i));
		route->add_soadpduroutedest()->set_soadtxsocketconnorsocketconnbundleref(connectionRef(i));
		auto* socketRoute = config->add_soadsocketroute();
		socketRoute->set_soadrxpduheaderid(i);
		socketRoute->set_soadrxsocketconnorsocketconnbundleref(connectionRef(i));
		socketRoute->mutable_soadsocketroutedest()->set_soadrxpduid(i);
		socketRoute->mutable_soadsocketroutedest()->set_soadrxpduref("#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" +
		                                                             std::to_string(Routes + i));
	}
	return m;
}

void SoAdInit(benchmark::State& state) {
	auto config = ECUConfiguration::New(Large());
	for (auto _ : state) {
		auto scope = LinkScope::New();
		auto soad = SoAd::New(config);
		LinkScope::Guard guard(*scope);
		soad->PreCompile(scope);
		scope->Ensure<SoAdLinkScope>().Init(nullptr);
		benchmark::DoNotOptimize(soad.get());
	}
}
BENCHMARK(SoAdInit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
