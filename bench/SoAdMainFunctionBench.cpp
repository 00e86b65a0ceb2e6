// SoAd_MainFunction over 1,000 idle socket connections in 100 UDP groups of 10: half of the groups
// set up automatically and sit ONLINE on their shared socket, the other half wait OFFLINE for an
// open request. Reports the time of one main function call (it runs every millisecond by default).

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

using namespace AUTOSAR::Classic;

ECUConfiguration::Message Idle() {
	constexpr int Groups = 100, PerGroup = 10;
	ECUConfiguration::Message m;
	auto* local = m.mutable_tcpip()->mutable_tcpipconfig()->add_tcpiplocaladdr();
	local->mutable_tcpipstaticipaddressconfig()->set_tcpipstaticipaddress("10.0.0.1");
	auto* soad = m.mutable_soad();
	soad->add_soadbswmodules()->set_soadbswmoduleref("/Modules/PduR");
	for (int g = 0; g < Groups; ++g) {
		auto* group = soad->mutable_soadconfig()->add_soadsocketconnectiongroup();
		group->set_soadsocketlocaladdressref("#/TcpIp/TcpIpConfig/TcpIpLocalAddr/0");
		group->set_soadsocketlocalport(30000 + g);
		group->set_soadsocketsoconmodechgnotifupperlayerref("#/SoAd/SoAdBswModules/0");
		group->set_soadsocketsoconmodechgnotification(true);
		group->set_soadsocketautomaticsoconsetup(g % 2 == 0);
		group->mutable_soadsocketprotocol()->mutable_soadsocketudp()->set_soadsocketudpalivesupervisiontimeout(2);
		for (int c = 0; c < PerGroup; ++c) {
			auto* connection = group->add_soadsocketconnection();
			connection->set_soadsocketid(g * PerGroup + c);
			connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteipaddress("10.1.0." + std::to_string(c + 2));
			connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteport(30490);
		}
	}
	return m;
}

void SoAdMainFunction(benchmark::State& state) {
	auto config = ECUConfiguration::New(Idle());
	auto scope = LinkScope::New();
	auto soad = SoAd::New(config);
	LinkScope::Guard guard(*scope);
	uint16_t nextSocket = 1;
	auto& tcpIp = scope->Ensure<TcpIpLinkScope>();
	tcpIp.SoAdGetSocket = [&](uint16_t, TcpIp_ProtocolType, uint16_t* socket) {
		*socket = nextSocket++;
		return uint8_t(0);
	};
	tcpIp.Bind = [](uint16_t, uint8_t, uint16_t*) { return uint8_t(0); };
	scope->Ensure<PduRLinkScope>().SoConModeChg = [](uint16_t, SoAd_SoConModeType) {};
	scope->Ensure<OsLinkScope>().GetCounterValue = [](uint32_t, TickType* value) {
		value->Tick = 0;
		return StatusType(0);
	};
	soad->PreCompile(scope);
	auto& table = scope->Ensure<SoAdLinkScope>();
	table.Init(nullptr);
	table.LocalIpAddrAssignmentChg(0, TCPIP_IPADDR_STATE_ASSIGNED);
	table.MainFunction();
	SoAd_SoConModeType mode;
	table.GetSoConMode(0, &mode);
	if (mode != SOAD_SOCON_ONLINE)
		throw std::runtime_error("the automatic groups did not open");
	for (auto _ : state)
		table.MainFunction();
}
BENCHMARK(SoAdMainFunction)->Unit(benchmark::kMicrosecond);

} // namespace
