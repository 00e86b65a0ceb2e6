#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "Core/ObjectModelSupport.h"
#include "SoAdFakes.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace AUTOSAR::Classic;
using namespace AUTOSAR::Classic::SoAdTypes;
using TestSupport::Thrown;

namespace {

// An ECU configuration with `pdus` EcuC PDUs, one IPv4 local address and `groups` UDP groups of
// two connections each (remote 10.0.0.<n>:<n>, socket ids 0, 1, 2, ...), reaching PduR.
ECUConfiguration::Message Sample(int pdus = 4, int groups = 2) {
	ECUConfiguration::Message m;
	for (int i = 0; i < pdus; ++i)
		m.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->add_pdu()->set_pdulength(8);
	auto* local = m.mutable_tcpip()->mutable_tcpipconfig()->add_tcpiplocaladdr();
	local->set_tcpipaddrid(3);
	local->mutable_tcpipstaticipaddressconfig()->set_tcpipstaticipaddress("10.0.0.1");
	auto* soad = m.mutable_soad();
	soad->add_soadbswmodules()->set_soadbswmoduleref("/Modules/PduR");
	int id = 0;
	for (int g = 0; g < groups; ++g) {
		auto* group = soad->mutable_soadconfig()->add_soadsocketconnectiongroup();
		group->set_soadsocketlocaladdressref("#/TcpIp/TcpIpConfig/TcpIpLocalAddr/0");
		group->set_soadsocketlocalport(30490);
		group->set_soadsocketsoconmodechgnotifupperlayerref("#/SoAd/SoAdBswModules/0");
		for (int c = 0; c < 2; ++c, ++id) {
			auto* connection = group->add_soadsocketconnection();
			connection->set_soadsocketid(id);
			connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteipaddress("10.0.0." + std::to_string(id + 2));
			connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteport(id + 2);
		}
	}
	return m;
}

std::string PduRef(int i) {
	return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(i);
}

rpc::SoAdPduRouteType* AddIfRoute(ECUConfiguration::Message& m, uint64_t id, int pdu, const std::string& destination) {
	auto* route = m.mutable_soad()->mutable_soadconfig()->add_soadpduroute();
	route->set_soadtxpduid(id);
	route->set_soadtxpduref(PduRef(pdu));
	route->add_soadpduroutedest()->set_soadtxsocketconnorsocketconnbundleref(destination);
	return route;
}

rpc::SoAdSocketRouteType* AddSocketRoute(ECUConfiguration::Message& m, uint64_t headerId, uint64_t rxId, int pdu) {
	auto* route = m.mutable_soad()->mutable_soadconfig()->add_soadsocketroute();
	route->set_soadrxpduheaderid(headerId);
	route->set_soadrxsocketconnorsocketconnbundleref("#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0/SoAdSocketConnection/0");
	route->mutable_soadsocketroutedest()->set_soadrxpduid(rxId);
	route->mutable_soadsocketroutedest()->set_soadrxpduref(PduRef(pdu));
	return route;
}

class SoAdInitFixture : public TestSupport::SoAdFixtureBase {
protected:
	void Init() {
		LinkScope::Guard guard(*scope);
		Table().Init(nullptr);
	}
	std::string InitError(const ECUConfiguration::Message& message) {
		Make(message);
		return Thrown<std::exception>([&] { Init(); });
	}
};

} // namespace

TEST_F(SoAdInitFixture, KeysAreTheLowBitsOfTheConfiguredIds) {
	auto m = Sample();
	AddIfRoute(m, 65536, 0, "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0/SoAdSocketConnection/1");
	AddSocketRoute(m, 4294967297ull, 70000, 1);
	auto* rg = m.mutable_soad()->mutable_soadconfig()->add_soadroutinggroup();
	rg->set_soadroutinggroupid(256);
	rg->set_soadroutinggroupisenabledatinit(true);
	Make(m);
	Init();
	const auto& t = soad->Tables();
	ASSERT_TRUE(t.ifPduRoutesByTxPduId.count(0));
	EXPECT_TRUE(t.ifSocketRoutesByHeaderId.count(1));
	EXPECT_TRUE(t.ifSocketRouteDestsByRxPduId.count(70000 & 0xFFFF));
	ASSERT_TRUE(t.routingGroupsById.count(0));
	EXPECT_TRUE(t.routingGroupsById.at(0)->enabled);
	EXPECT_EQ(t.connectionsBySoConId.size(), 4u);
	const auto& group = t.socketConnectionGroups[0];
	EXPECT_EQ(group.upperLayer, UpperLayer::PduR);
	EXPECT_EQ(group.localAddressId, 3);
	EXPECT_EQ(group.ipProtocol, 17);
	EXPECT_EQ(*group.localAddress, DomainAgnosticIpAddressAndPort(Ipv4AddressAndPort("10.0.0.1", 30490)));
	auto* route = t.ifPduRoutesByTxPduId.at(0);
	ASSERT_EQ(route->connections.size(), 1u);
	EXPECT_EQ(route->connections[0], t.connectionsBySoConId.at(1));
	EXPECT_EQ(t.connectionsBySoConId.at(1)->ifPduRouteDests.size(), 1u);
	EXPECT_EQ(*t.connectionsBySoConId.at(3)->remote, DomainAgnosticIpAddressAndPort(Ipv4AddressAndPort("10.0.0.5", 5)));
	EXPECT_EQ(scope->TranslatePduId("SoAd", PduRef(0)), 0);
	EXPECT_FALSE(soad->DevErrorDetect());
}

TEST_F(SoAdInitFixture, WholeGroupDestinationReachesEveryConnectionOfTheGroup) {
	auto m = Sample();
	AddIfRoute(m, 1, 0, "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/1");
	Make(m);
	Init();
	const auto& t = soad->Tables();
	const auto& dest = t.ifPduRouteDests[0];
	EXPECT_TRUE(dest.addressesGroup);
	EXPECT_EQ(dest.group, &t.socketConnectionGroups[1]);
	EXPECT_EQ(dest.connections, (std::vector<SocketConnection*>{t.connectionsBySoConId.at(2), t.connectionsBySoConId.at(3)}));
	EXPECT_EQ(t.connectionsBySoConId.at(0)->ifPduRouteDests.size(), 0u);
}

TEST_F(SoAdInitFixture, ConfigurationFaultsFailInitWithTheirErrors) {
	struct Case {
		const char* name;
		std::function<void(ECUConfiguration::Message&)> edit;
		std::string error;
	};
	const Case cases[] = {
	    {"no upper layer name",
	     [](auto& m) { m.mutable_soad()->mutable_soadbswmodules(0)->set_soadbswmoduleref("/Modules/Com"); },
	     "Unrecognized upper layer"},
	    {"socket route without destination",
	     [](auto& m) { AddSocketRoute(m, 1, 1, 0)->clear_soadsocketroutedest(); },
	     "Regex match failed while trying to resolve reference \"\""},
	    {"TP route without destinations",
	     [](auto& m) {
		     auto* route = AddIfRoute(m, 1, 0, "");
		     route->clear_soadpduroutedest();
		     route->set_soadtxupperlayertype(rpc::SoAdPduRouteType::SoAdTxUpperLayerType_TP);
	     },
	     "Could not find abstractred equivalent of configuration object in container"},
	    {"one PDU under two ids",
	     [](auto& m) {
		     AddIfRoute(m, 1, 0, "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0");
		     AddSocketRoute(m, 1, 2, 0);
	     },
	     "A local ID for PDU " + PduRef(0) +
	         " is already registered for module SoAd. Existing PDU ID: 1; new PDU ID: 2"},
	    {"domain", [](auto& m) { m.mutable_tcpip()->mutable_tcpipconfig()->mutable_tcpiplocaladdr(0)->set_tcpipdomaintype(
	                                 rpc::TcpIpLocalAddrType::TcpIpDomainTypeEnumType(7)); },
	     "Unrecognized domain type"},
	};
	for (const auto& c : cases) {
		auto m = Sample();
		c.edit(m);
		scope = LinkScope::New();
		EXPECT_EQ(InitError(m), c.error) << c.name;
		EXPECT_FALSE(soad->Initialized()) << c.name;
	}
}

TEST_F(SoAdInitFixture, ReferencesBeyondTheirListsAreRefused) {
	for (const char* destination : {"#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/9",
	                                "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0/SoAdSocketConnection/9"}) {
		auto m = Sample();
		AddIfRoute(m, 1, 0, destination);
		scope = LinkScope::New();
		EXPECT_NE(InitError(m).find(destination), std::string::npos) << destination;
	}
	auto m = Sample();
	AddIfRoute(m, 1, 1000, "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0");
	scope = LinkScope::New();
	EXPECT_NE(InitError(m).find(PduRef(1000)), std::string::npos);
}

TEST_F(SoAdInitFixture, InvalidRemoteIsLoggedAndLeftEmpty) {
	auto m = Sample();
	m.mutable_soad()->mutable_soadconfig()->mutable_soadsocketconnectiongroup(0)->mutable_soadsocketconnection(0)
	    ->mutable_soadsocketremoteaddress()->set_soadsocketremoteipaddress("300.1.1.1");
	Make(m);
	Init();
	auto* connection = soad->Tables().connectionsBySoConId.at(0);
	EXPECT_FALSE(connection->configuredRemote);
	EXPECT_FALSE(connection->remote);
	ASSERT_EQ(log.Tagged("AUTOSAR SoAd").size(), 1u);
	EXPECT_EQ(log.Tagged("AUTOSAR SoAd")[0].message, "Not setting remote address to invalid address 300.1.1.1");
}

TEST_F(SoAdInitFixture, RetryAfterAFailureStartsCleanAndTheCopyOutlivesEdits) {
	auto m = Sample();
	AddIfRoute(m, 1, 0, "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0");
	m.mutable_soad()->mutable_soadbswmodules(0)->set_soadbswmoduleref("/Modules/Com");
	EXPECT_EQ(InitError(m), "Unrecognized upper layer");
	{
		auto lock = config->LockConfigurationWrite();
		static_cast<ECUConfigurationImpl&>(*config).MutableConfiguration().mutable_soad()->mutable_soadbswmodules(0)
		    ->set_soadbswmoduleref("/Modules/DoIP");
	}
	Init();
	const auto& t = soad->Tables();
	EXPECT_EQ(t.socketConnectionGroups.size(), 2u);
	EXPECT_EQ(t.socketConnections.size(), 4u);
	EXPECT_EQ(t.ifPduRoutes.size(), 1u);
	EXPECT_EQ(t.socketConnectionGroups[0].upperLayer, UpperLayer::DoIP);
	{
		auto lock = config->LockConfigurationWrite();
		static_cast<ECUConfigurationImpl&>(*config).MutableConfiguration().Clear();
	}
	Init();
	EXPECT_EQ(t.ifPduRoutesByTxPduId.at(1)->pdu->pdulength(), 8u);
	EXPECT_EQ(t.connectionsBySoConId.at(0)->config->soadsocketid(), 0u);
	EXPECT_EQ(log.Tagged("AUTOSAR SoAd").size(), 1u);
}

TEST_F(SoAdInitFixture, SocketIdLookupsPreferConnectionsOrGroupsAsAsked) {
	Make(Sample());
	Init();
	auto& t = const_cast<Tables&>(soad->Tables());
	auto& group = t.socketConnectionGroups[0];
	group.groupSocketId = 40;
	t.groupsBySocketId[40] = &group;
	EXPECT_EQ(t.FindSocketConnectionBySocketId(40), nullptr);  // two connections
	EXPECT_EQ(t.FindSocketConnectionBySocketIdAndRemote(40, Ipv4AddressAndPort("10.0.0.3", 3)), group.connections[1]);
	EXPECT_EQ(t.FindSocketConnectionBySocketIdAndRemote(40, Ipv4AddressAndPort("10.0.0.9", 3)), nullptr);
	t.AssignSocketId(*group.connections[0], 40);
	EXPECT_EQ(t.FindSocketConnectionBySocketId(40), group.connections[0]);
	EXPECT_EQ(t.FindSocketConnectionBySocketIdPreferGroup(40), nullptr);
	t.AssignSocketId(*group.connections[0], 41);
	EXPECT_FALSE(t.connectionsBySocketId.count(40));
	t.ReleaseGroupSocketId(group);
	EXPECT_EQ(t.FindSocketConnectionBySocketIdPreferGroup(41), group.connections[0]);
	t.ReleaseSocketId(*group.connections[0]);
	EXPECT_TRUE(t.connectionsBySocketId.empty());
	EXPECT_EQ(t.FindSocketConnectionGroupBySocketId(40), nullptr);

	auto& connection = *group.connections[0];
	connection.SetRemoteAddress(DomainAgnosticIpAddressAndPort(Ipv4AddressAndPort("0.0.0.0", 9)), true);
	EXPECT_TRUE(connection.RemoteHasWildcards());
	connection.RestoreRemoteAddress();
	EXPECT_EQ(*connection.remote, DomainAgnosticIpAddressAndPort(Ipv4AddressAndPort("10.0.0.2", 2)));
	connection.SetRemoteAddress(std::nullopt, false);
	EXPECT_FALSE(connection.RemoteHasWildcards());
}
