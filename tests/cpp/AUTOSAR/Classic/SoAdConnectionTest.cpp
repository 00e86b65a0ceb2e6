// Socket connections of the socket adaptor against recording TcpIp, PduR and Os stand-ins: opening
// and closing through the main function, the connection-control API, the TcpIp callbacks, the
// UDP alive supervision and the address, routing and measurement services.
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstanceImpl.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "Core/ObjectModelSupport.h"
#include "Runtime/SchedulerSupport.h"
#include "SoAdFakes.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <gtest/gtest.h>

using namespace AUTOSAR::Classic;
using namespace AUTOSAR::Classic::SoAdTypes;
using TestSupport::AddressText;
using TestSupport::Thrown;
using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

struct GroupSpec {
	bool tcp = false;
	bool initiate = false;
	bool automatic = false;
	bool filter = false;
	bool listenOnly = false;
	double aliveTimeout = 0;
	// The TcpIp local address: 0 is 10.0.0.1/24 (id 0), 1 has no static configuration (id 1),
	// 2 is fe80::1 (id 2).
	int localAddress = 0;
	uint16_t port = 5000;
	std::vector<std::pair<std::string, int>> remotes = {{"10.0.0.2", 5000}};
};

// Groups reaching PduR with mode notifications; socket connection ids 0, 1, 2, ... in order.
ECUConfiguration::Message Config(const std::vector<GroupSpec>& groups, bool detect = false) {
	ECUConfiguration::Message m;
	m.mutable_soad()->mutable_soadgeneral()->set_soaddeverrordetect(detect);
	m.mutable_soad()->mutable_soadgeneral()->set_soadgetandresetmeasurementdataapi(true);
	m.mutable_soad()->add_soadbswmodules()->set_soadbswmoduleref("/Modules/PduR");
	auto* locals = m.mutable_tcpip()->mutable_tcpipconfig();
	auto* v4 = locals->add_tcpiplocaladdr();
	v4->set_tcpipaddrid(0);
	v4->mutable_tcpipstaticipaddressconfig()->set_tcpipstaticipaddress("10.0.0.1");
	v4->mutable_tcpipstaticipaddressconfig()->set_tcpipnetmask(24);
	v4->mutable_tcpipstaticipaddressconfig()->set_tcpipdefaultrouter("10.0.0.254");
	locals->add_tcpiplocaladdr()->set_tcpipaddrid(1);
	auto* v6 = locals->add_tcpiplocaladdr();
	v6->set_tcpipaddrid(2);
	v6->set_tcpipdomaintype(rpc::TcpIpLocalAddrType::TcpIpDomainType_TCPIP_AF_INET6);
	v6->mutable_tcpipstaticipaddressconfig()->set_tcpipstaticipaddress("fe80::1");
	int id = 0;
	for (const auto& spec : groups) {
		auto* group = m.mutable_soad()->mutable_soadconfig()->add_soadsocketconnectiongroup();
		group->set_soadsocketlocaladdressref("#/TcpIp/TcpIpConfig/TcpIpLocalAddr/" + std::to_string(spec.localAddress));
		group->set_soadsocketlocalport(spec.port);
		group->set_soadsocketsoconmodechgnotifupperlayerref("#/SoAd/SoAdBswModules/0");
		group->set_soadsocketsoconmodechgnotification(true);
		group->set_soadsocketautomaticsoconsetup(spec.automatic);
		group->set_soadsocketmsgacceptancefilterenabled(spec.filter);
		if (spec.tcp) {
			group->mutable_soadsocketprotocol()->mutable_soadsockettcp()->set_soadsockettcpinitiate(spec.initiate);
		} else {
			auto* udp = group->mutable_soadsocketprotocol()->mutable_soadsocketudp();
			udp->set_soadsocketudplistenonly(spec.listenOnly);
			udp->set_soadsocketudpalivesupervisiontimeout(spec.aliveTimeout);
		}
		for (const auto& [address, port] : spec.remotes) {
			auto* connection = group->add_soadsocketconnection();
			connection->set_soadsocketid(id++);
			connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteipaddress(address);
			connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteport(port);
		}
	}
	return m;
}

TcpIp_SockAddrStorage V4(const char* text, uint16_t port) {
	TcpIp_SockAddrStorage address;
	address.inet = Ipv4AddressAndPort(text, port).ToSockAddr();
	return address;
}

class SoAdConnections : public TestSupport::SoAdFixtureBase {
protected:
	void Start(const std::vector<GroupSpec>& groups, bool detect = false) {
		Make(Config(groups, detect));
		LinkScope::Guard guard(*scope);
		Table().Init(nullptr);
	}
	void Assign(uint8_t localAddress = 0) { Table().LocalIpAddrAssignmentChg(localAddress, TCPIP_IPADDR_STATE_ASSIGNED); }
	void Tick() { Table().MainFunction(); }
	SoAd_SoConModeType Mode(uint16_t id) {
		SoAd_SoConModeType mode;
		Table().GetSoConMode(id, &mode);
		return mode;
	}
	SocketConnection& Connection(uint16_t id) { return *soad->Tables().connectionsBySoConId.at(id); }
	std::string Remote(uint16_t id) {
		auto remote = Connection(id).remote;
		if (!remote)
			return "none";
		const auto address = remote->ToSockAddr();
		return AddressText(&address.base);
	}
};

} // namespace

TEST_F(SoAdConnections, UdpConnectionOpensOnceItsAddressIsAssigned) {
	Start({GroupSpec{}});
	EXPECT_EQ(Table().OpenSoCon(0), E_OK);
	Tick();
	EXPECT_EQ(fakes.Take(), Calls{}) << "no local address yet";
	Assign();
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 17", "Bind 5 0 5000", "Mode 0 0"}));
	EXPECT_EQ(Mode(0), SOAD_SOCON_ONLINE);
	EXPECT_EQ(soad->Tables().FindSocketConnectionBySocketId(5), &Connection(0));
	Tick();
	EXPECT_EQ(fakes.Take(), Calls{}) << "an open connection does nothing";
	EXPECT_FALSE(Connection(0).openRequested);
}

TEST_F(SoAdConnections, UdpGroupSocketClosesWithTheLastConnectionOnIt) {
	// Two full remotes and one wildcard that waits for a peer on the shared socket.
	Start({GroupSpec{.remotes = {{"10.0.0.2", 5000}, {"10.0.0.3", 5000}, {"0.0.0.0", 0}}}});
	Assign();
	for (uint16_t id : {0, 1, 2})
		Table().OpenSoCon(id);
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 17", "Bind 5 0 5000", "Mode 0 0", "Mode 1 0", "Mode 2 1"}));
	EXPECT_EQ(soad->Tables().FindSocketConnectionGroupBySocketId(5), &soad->Tables().socketConnectionGroups[0]);
	for (uint16_t id : {0, 1}) {
		Table().CloseSoCon(id, 0);
		Tick();
		EXPECT_EQ(fakes.Take(), Calls{"Mode " + std::to_string(id) + " 2"}) << "socket kept open for the others";
	}
	Table().CloseSoCon(2, 1);
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"Close 5 1", "Mode 2 2"}));
	EXPECT_FALSE(soad->Tables().socketConnectionGroups[0].groupSocketId);
	// Opening again obtains a fresh socket.
	Table().OpenSoCon(0);
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 17", "Bind 6 0 5000", "Mode 0 0"}));
}

TEST_F(SoAdConnections, UdpModeFollowsListenOnlyAndWildcards) {
	struct Case {
		bool listenOnly;
		std::pair<std::string, int> remote;
		SoAd_SoConModeType mode;
	};
	for (const auto& c : {Case{false, {"10.0.0.2", 5000}, SOAD_SOCON_ONLINE}, Case{false, {"10.0.0.2", 0}, SOAD_SOCON_RECONNECT},
	                      Case{false, {"0.0.0.0", 5000}, SOAD_SOCON_RECONNECT}, Case{true, {"0.0.0.0", 0}, SOAD_SOCON_ONLINE}}) {
		Start({GroupSpec{.automatic = true, .listenOnly = c.listenOnly, .remotes = {c.remote}}});
		Assign();
		Tick();
		EXPECT_EQ(Mode(0), c.mode) << c.remote.first << ":" << c.remote.second << " listen-only " << c.listenOnly;
	}
}

TEST_F(SoAdConnections, TcpServerListensOnceAndAcceptsIntoConnectionsThatAreNotOnline) {
	Start({GroupSpec{.tcp = true, .remotes = {{"0.0.0.0", 0}, {"0.0.0.0", 0}, {"0.0.0.0", 0}}}});
	Assign();
	for (uint16_t id : {0, 1, 2})
		Table().OpenSoCon(id);
	Tick();
	EXPECT_EQ(fakes.Take(),
	          (Calls{"GetSocket 2 6", "Bind 5 0 5000", "Mode 0 1", "Listen 5 3", "Mode 1 1", "Mode 2 1"}));
	EXPECT_EQ(fakes.parameters, (std::vector<std::array<uint32_t, 3>>{{5, 2, 1}, {5, 3, 0}}));

	const auto peer = V4("10.0.0.9", 40000);
	for (uint16_t accepted : {7, 8, 9})
		EXPECT_EQ(Table().TcpAccepted(5, accepted, &peer.base), E_OK);
	EXPECT_EQ(fakes.Take(), (Calls{"Mode 0 0", "Mode 1 0", "Mode 2 0"}));
	EXPECT_EQ(Connection(0).socketId, 7);
	EXPECT_EQ(Remote(0), "0.0.0.0:0") << "without a filter the first connection keeps its remote";
	EXPECT_EQ(Remote(1), "10.0.0.9:40000");
	EXPECT_EQ(Connection(2).socketId, 9);

	// Every connection ONLINE: a further peer is refused and nobody loses a socket.
	EXPECT_EQ(Table().TcpAccepted(5, 10, &peer.base), E_NOT_OK);
	EXPECT_EQ(fakes.Take(), Calls{});
	EXPECT_EQ(Connection(1).socketId, 8);

	Table().TcpIpEvent(7, TCPIP_TCP_RESET);
	EXPECT_EQ(fakes.Take(), Calls{"Mode 0 1"});
	EXPECT_FALSE(Connection(0).socketId);
	Table().OpenSoCon(0);
	Tick();
	EXPECT_EQ(fakes.Take(), Calls{"Mode 0 1"}) << "reopens on the group's listen socket";
	EXPECT_EQ(Connection(0).socketId, 5);

	for (uint16_t id : {0, 1, 2})
		Table().CloseSoCon(id, 0);
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"Mode 0 2", "Close 8 0", "Mode 1 2", "Close 9 0", "Close 5 0", "Mode 2 2"}));
}

TEST_F(SoAdConnections, SharedSocketsReportedClosedAreOpenedAgain) {
	Start({GroupSpec{.automatic = true, .remotes = {{"10.0.0.2", 5000}, {"0.0.0.0", 0}}},
	       GroupSpec{.tcp = true, .automatic = true, .remotes = {{"0.0.0.0", 0}, {"0.0.0.0", 0}}}});
	Assign();
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 17", "Bind 5 0 5000", "Mode 0 0", "Mode 1 1", "GetSocket 2 6",
	                               "Bind 6 0 5000", "Mode 2 1", "Listen 6 2", "Mode 3 1"}));
	// The waiting connections lose the dead socket too, and every connection opens again.
	Table().TcpIpEvent(5, TCPIP_UDP_CLOSED);
	Table().TcpIpEvent(6, TCPIP_TCP_CLOSED);
	EXPECT_EQ(fakes.Take(), Calls{"Mode 0 1"});
	for (uint16_t id : {0, 1, 2, 3})
		EXPECT_FALSE(Connection(id).socketId) << id;
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 17", "Bind 7 0 5000", "Mode 0 0", "Mode 1 1", "GetSocket 2 6",
	                               "Bind 8 0 5000", "Mode 2 1", "Listen 8 2", "Mode 3 1"}));
}

TEST_F(SoAdConnections, UdpClosedNamesAGroupSocketOnly) {
	Start({GroupSpec{.automatic = true}}, true);
	Assign();
	Tick();
	EXPECT_EQ(Thrown<std::logic_error>([&] { Table().TcpIpEvent(5, TCPIP_UDP_CLOSED); }),
	          "Dev error with error code 7 occurred in service with ID 23");
	EXPECT_EQ(Mode(0), SOAD_SOCON_ONLINE);
}

TEST_F(SoAdConnections, TcpAcceptIsRefusedToClientsAndUnknownListenSockets) {
	Start({GroupSpec{.tcp = true, .initiate = true}}, true);
	Assign();
	Table().OpenSoCon(0);
	Tick();
	fakes.Take();
	const auto peer = V4("10.0.0.9", 40000);
	// The client's socket is registered for the connection, not the group.
	EXPECT_EQ(Thrown<std::logic_error>([&] { Table().TcpAccepted(5, 7, &peer.base); }),
	          "Dev error with error code 7 occurred in service with ID 21");
	soad->Tables().groupsBySocketId.emplace(5, &soad->Tables().socketConnectionGroups[0]);
	EXPECT_EQ(Table().TcpAccepted(5, 7, &peer.base), E_NOT_OK);
}

TEST_F(SoAdConnections, TcpClientConnectsAndFollowsTheTcpIpEvents) {
	Start({GroupSpec{.tcp = true, .initiate = true}});
	Assign();
	Table().OpenSoCon(0);
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 6", "Bind 5 0 5000", "Mode 0 1", "Connect 5 10.0.0.2:5000"}));
	Table().TcpConnected(5);
	EXPECT_EQ(Mode(0), SOAD_SOCON_ONLINE);
	Table().TcpIpEvent(5, TCPIP_TCP_FIN_RECEIVED);
	EXPECT_EQ(fakes.Take(), (Calls{"Mode 0 0", "Close 5 0"}));
	EXPECT_EQ(Mode(0), SOAD_SOCON_ONLINE);
	Table().TcpIpEvent(5, TCPIP_TCP_CLOSED);
	EXPECT_EQ(Mode(0), SOAD_SOCON_RECONNECT);
	EXPECT_FALSE(Connection(0).socketId);
	// The open request was carried out: the connection stays as it is until asked again.
	Tick();
	EXPECT_EQ(fakes.Take(), Calls{"Mode 0 1"});
}

TEST_F(SoAdConnections, AConnectionThatTcpIpConnectsAtOnceIsOnline) {
	Start({GroupSpec{.tcp = true, .initiate = true, .automatic = true}});
	scope->Ensure<TcpIpLinkScope>().TcpConnect = [&](uint16_t socket, const TcpIp_SockAddrType*) {
		Table().TcpConnected(socket);
		return uint8_t(0);
	};
	Assign();
	Tick();
	EXPECT_EQ(Mode(0), SOAD_SOCON_ONLINE);
}

TEST_F(SoAdConnections, CloseRequestsWithdrawOrFollowAPendingOpen) {
	Start({GroupSpec{}});
	Assign();
	// Without abort a pending open is only withdrawn.
	Table().OpenSoCon(0);
	Table().CloseSoCon(0, 0);
	Tick();
	EXPECT_EQ(fakes.Take(), Calls{});
	EXPECT_FALSE(Connection(0).closeRequested);
	// With abort the open goes first and the close on the next call.
	Table().OpenSoCon(0);
	Table().CloseSoCon(0, 1);
	Tick();
	EXPECT_EQ(Mode(0), SOAD_SOCON_ONLINE);
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 17", "Bind 5 0 5000", "Mode 0 0", "Close 5 1", "Mode 0 2"}));
	// A close asked on an OFFLINE connection waits for the connection to open.
	Table().CloseSoCon(0, 0);
	Table().OpenSoCon(0);
	Tick();
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 17", "Bind 6 0 5000", "Mode 0 0", "Close 6 0", "Mode 0 2"}));
}

TEST_F(SoAdConnections, AutomaticSetupRefusesOpenAndCloseEvenWithoutDetection) {
	Start({GroupSpec{.automatic = true}});
	for (auto call : {std::function<void()>([&] { Table().OpenSoCon(0); }), std::function<void()>([&] { Table().CloseSoCon(0, 0); })}) {
		EXPECT_THROW(call(), std::logic_error);
	}
	ASSERT_EQ(fakes.devErrors.size(), 2u);
	EXPECT_EQ(fakes.devErrors[0], (std::array<unsigned, 4>{56, 0, 8, 3}));
	EXPECT_EQ(fakes.devErrors[1], (std::array<unsigned, 4>{56, 0, 9, 3}));
}

TEST_F(SoAdConnections, RemoteAddressServices) {
	Start({GroupSpec{.remotes = {{"10.0.0.2", 5000}, {"0.0.0.0", 0}}}});
	Assign();
	const auto held = V4("10.0.0.2", 5000), fresh = V4("10.0.0.7", 7000);
	uint16_t assigned = 99;
	// A remote the group holds already is answered with its holder, unchanged.
	EXPECT_EQ(Table().SetUniqueRemoteAddr(1, &held.base, &assigned), E_OK);
	EXPECT_EQ(assigned, 0);
	EXPECT_FALSE(Connection(0).remoteAssignedByBestMatch);
	EXPECT_EQ(Table().SetUniqueRemoteAddr(0, &fresh.base, &assigned), E_OK);
	EXPECT_EQ(assigned, 1);
	EXPECT_EQ(Remote(1), "10.0.0.7:7000");
	EXPECT_TRUE(Connection(1).remoteAssignedByBestMatch);

	TcpIp_SockAddrStorage out;
	out.base.domain = TCPIP_AF_INET;
	EXPECT_EQ(Table().GetRemoteAddr(1, &out.base), E_OK);
	EXPECT_EQ(AddressText(&out.base), "10.0.0.7:7000");

	// Not OFFLINE: the remote cannot be set, and a release waits for the next main function.
	Table().OpenSoCon(0);
	Tick();
	EXPECT_EQ(Table().SetRemoteAddr(0, &fresh.base), E_NOT_OK);
	Table().SetUniqueRemoteAddr(0, &fresh.base, &assigned);  // 10.0.0.7:7000 is held by 1
	Connection(0).remote = Ipv4AddressAndPort("10.0.0.8", 1);
	Table().ReleaseRemoteAddr(0);
	EXPECT_EQ(Remote(0), "10.0.0.8:1");
	EXPECT_TRUE(Connection(0).remoteReleasePending);
	Tick();
	EXPECT_EQ(Remote(0), "10.0.0.2:5000");
	EXPECT_EQ(Mode(0), SOAD_SOCON_ONLINE);
	// OFFLINE and idle: released at once; SetRemoteAddr clears the best-match flag.
	Table().ReleaseRemoteAddr(1);
	EXPECT_EQ(Remote(1), "0.0.0.0:0");
	EXPECT_EQ(Table().SetRemoteAddr(1, &fresh.base), E_OK);
	EXPECT_FALSE(Connection(1).remoteAssignedByBestMatch);
	TcpIp_SockAddrStorage v6;
	v6.inet6 = Ipv6AddressAndPort("::1", 1).ToSockAddr();
	EXPECT_EQ(Table().SetRemoteAddr(1, &v6.base), E_NOT_OK) << "domain of another group";
	EXPECT_EQ(Table().GetRemoteAddr(1, &v6.base), E_NOT_OK);
}

TEST_F(SoAdConnections, UdpAliveSupervisionGivesThePeerBackAfterItsTimeout) {
	Start({GroupSpec{.automatic = true, .aliveTimeout = 2, .remotes = {{"0.0.0.0", 0}}}});
	Assign();
	Tick();
	EXPECT_EQ(Mode(0), SOAD_SOCON_RECONNECT);
	const auto peer = V4("10.0.0.9", 4000);
	uint16_t assigned;
	ASSERT_EQ(Table().SetUniqueRemoteAddr(0, &peer.base, &assigned), E_OK);
	Connection(0).mode = SOAD_SOCON_ONLINE;
	fakes.Take();
	constexpr uint64_t ms = 1'000'000;
	auto receiveAndTickAt = [&](uint64_t at, bool received) {
		fakes.now = at;
		if (received) {
			EXPECT_TRUE(Connection(0).AcceptRemote(Ipv4AddressAndPort("10.0.0.9", 4000)));
		}
		Tick();
	};
	receiveAndTickAt(0, true);
	receiveAndTickAt(1500 * ms, true);  // restarts the timer
	receiveAndTickAt(3500 * ms, false);
	EXPECT_EQ(Mode(0), SOAD_SOCON_ONLINE) << "2 s since the last message";
	receiveAndTickAt(3501 * ms, false);
	EXPECT_EQ(fakes.Take(), Calls{"Mode 0 1"});
	EXPECT_EQ(Remote(0), "0.0.0.0:0");
	EXPECT_FALSE(Connection(0).udpAliveTimer.IsRunning());
}

TEST_F(SoAdConnections, AddressAssignmentOnlyGatesOpening) {
	auto m = Config({GroupSpec{.automatic = true}, GroupSpec{.localAddress = 2, .remotes = {{"fe80::2", 1}}}});
	m.mutable_soad()->mutable_soadconfig()->mutable_soadsocketconnectiongroup(0)->set_soadsocketipaddrassignmentchgnotification(true);
	Make(m);
	Table().Init(nullptr);
	Assign(0);
	Tick();
	Table().LocalIpAddrAssignmentChg(0, TCPIP_IPADDR_STATE_UNASSIGNED);
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"Address 0 0", "GetSocket 2 17", "Bind 5 0 5000", "Mode 0 0", "Address 0 2"}));
	EXPECT_EQ(Mode(0), SOAD_SOCON_ONLINE);
	EXPECT_TRUE(Connection(1).localAddressAssigned == false);
}

TEST_F(SoAdConnections, RefusedSocketsAreRetriedAndRegisterNothing) {
	GroupSpec two{.automatic = true, .remotes = {{"10.0.0.2", 5000}, {"10.0.0.3", 5000}}};
	Start({two, two});
	Assign();
	fakes.getSocketResult = E_NOT_OK;
	for (int i = 0; i < 1000; ++i)
		Tick();
	EXPECT_TRUE(soad->Tables().groupsBySocketId.empty());
	EXPECT_TRUE(soad->Tables().connectionsBySocketId.empty());
	EXPECT_EQ(Mode(0), SOAD_SOCON_OFFLINE);
	fakes.getSocketResult = E_OK;
	fakes.Take();
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 17", "Bind 5 0 5000", "Mode 0 0", "Mode 1 0", "GetSocket 2 17",
	                               "Bind 6 0 5000", "Mode 2 0", "Mode 3 0"}));
}

TEST_F(SoAdConnections, GroupWithoutStaticLocalAddressOpensWithOneSocket) {
	Start({GroupSpec{.automatic = true, .localAddress = 1, .port = 6000, .remotes = {{"10.0.0.2", 1}, {"0.0.0.0", 0}}}});
	Assign(1);
	for (int i = 0; i < 1000; ++i)
		Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 17", "Bind 5 1 6000", "Mode 0 0", "Mode 1 1"}));
}

TEST_F(SoAdConnections, SocketObtainedForAFailedOpenIsClosed) {
	auto m = Config({GroupSpec{.tcp = true, .initiate = true, .automatic = true}});
	m.mutable_soad()->mutable_soadconfig()->mutable_soadsocketconnectiongroup(0)->mutable_soadsocketprotocol()
	    ->mutable_soadsockettcp()->set_soadsockettcpoptionfilterref("#/TcpIp/TcpIpConfig/TcpIpTcpConfig/TcpIpTcpConfigOptionFilter/4");
	Make(m);
	Table().Init(nullptr);
	Assign();
	EXPECT_THROW(Tick(), std::runtime_error);
	EXPECT_EQ(fakes.Take(), (Calls{"GetSocket 2 6", "Close 5 1"}));
	EXPECT_TRUE(soad->Tables().connectionsBySocketId.empty());
	EXPECT_EQ(Mode(0), SOAD_SOCON_OFFLINE);
}

TEST_F(SoAdConnections, TcpIpEventsForUnknownSocketsAndUnknownIds) {
	Start({GroupSpec{.tcp = true}, GroupSpec{}});
	// Detection off: ignored, or E_NOT_OK.
	for (auto event : {TCPIP_TCP_RESET, TCPIP_TCP_CLOSED, TCPIP_UDP_CLOSED, TCPIP_TLS_HANDSHAKE_SUCCEEDED, TcpIp_EventType(9)})
		Table().TcpIpEvent(77, event);
	Table().TcpConnected(77);
	const auto peer = V4("10.0.0.9", 1);
	EXPECT_EQ(Table().TcpAccepted(77, 78, &peer.base), E_NOT_OK);
	EXPECT_EQ(Table().OpenSoCon(500), E_NOT_OK);
	EXPECT_EQ(Table().CloseSoCon(500, 0), E_NOT_OK);
	EXPECT_EQ(Table().SetRemoteAddr(500, &peer.base), E_NOT_OK);
	EXPECT_EQ(Table().GetRemoteAddr(500, nullptr), E_NOT_OK);
	Table().ReleaseRemoteAddr(500);
	EXPECT_EQ(Table().GetLocalAddr(0, nullptr, nullptr, nullptr), E_NOT_OK);
	EXPECT_EQ(Thrown<std::out_of_range>([&] { Table().GetSoConMode(500, nullptr); }), "unordered_map::at");
	EXPECT_TRUE(fakes.devErrors.empty());

	// Detection on: the development errors.
	Start({GroupSpec{.tcp = true}, GroupSpec{}}, true);
	struct Case {
		std::function<void()> call;
		std::array<unsigned, 4> error;
	};
	const std::vector<Case> cases = {
	    {[&] { Table().TcpIpEvent(77, TCPIP_TCP_RESET); }, {56, 0, 23, 7}},
	    {[&] { Table().TcpIpEvent(77, TCPIP_UDP_CLOSED); }, {56, 0, 23, 7}},
	    {[&] { Table().TcpIpEvent(5, TCPIP_TLS_HANDSHAKE_SUCCEEDED); }, {56, 0, 23, 3}},
	    {[&] { Table().TcpConnected(77); }, {56, 0, 22, 7}},
	    {[&] { Table().TcpAccepted(77, 78, &peer.base); }, {56, 0, 21, 7}},
	    {[&] { Table().OpenSoCon(500); }, {56, 0, 8, 3}},
	    {[&] { Table().SetUniqueRemoteAddr(0, nullptr, nullptr); }, {56, 0, 30, 3}},
	};
	for (const auto& c : cases) {
		fakes.devErrors.clear();
		EXPECT_THROW(c.call(), std::logic_error);
		EXPECT_EQ(fakes.devErrors, (std::vector<std::array<unsigned, 4>>{c.error})) << c.error[2];
	}
}

TEST_F(SoAdConnections, CloseThatReportsTheSocketClosedAtOnce) {
	Start({GroupSpec{.tcp = true, .initiate = true}, GroupSpec{.tcp = true, .remotes = {{"0.0.0.0", 0}, {"0.0.0.0", 0}}}});
	fakes.onClose = [&](uint16_t socket, uint8_t) { Table().TcpIpEvent(socket, TCPIP_TCP_CLOSED); };
	Assign();
	for (uint16_t id : {0, 1, 2})
		Table().OpenSoCon(id);
	Tick();
	Table().TcpConnected(5);
	const auto peer = V4("10.0.0.9", 1);
	Table().TcpAccepted(6, 9, &peer.base);
	fakes.Take();
	for (uint16_t id : {0, 1, 2})
		Table().CloseSoCon(id, 0);
	Tick();
	EXPECT_EQ(fakes.Take(), (Calls{"Close 5 0", "Mode 0 1", "Mode 0 2", "Close 9 0", "Mode 1 1", "Mode 1 2",
	                               "Close 6 0", "Mode 2 2"}));
	EXPECT_TRUE(soad->Tables().groupsBySocketId.empty());
	EXPECT_TRUE(soad->Tables().connectionsBySocketId.empty());
	for (uint16_t id : {0, 1, 2})
		EXPECT_EQ(Mode(id), SOAD_SOCON_OFFLINE);
}

TEST_F(SoAdConnections, HeaderlessTpGroupStartsReceptionWhenOpened) {
	std::vector<uint16_t> started;
	for (bool withRoute : {false, true}) {
		auto m = Config({GroupSpec{.automatic = true}});
		m.mutable_soad()->mutable_soadbswmodules(0)->set_soadtp(true);
		m.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->add_pdu();
		const std::string pdu = "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/0";
		if (withRoute) {
			auto* route = m.mutable_soad()->mutable_soadconfig()->add_soadsocketroute();
			route->set_soadrxsocketconnorsocketconnbundleref("#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0/SoAdSocketConnection/0");
			route->mutable_soadsocketroutedest()->set_soadrxupperlayertype(rpc::SoAdSocketRouteDestType::SoAdRxUpperLayerType_TP);
			route->mutable_soadsocketroutedest()->set_soadrxpduref(pdu);
		}
		Make(m);
		scope->RegisterPduId("PduR", pdu, 42);
		scope->Ensure<PduRLinkScope>().SoAdTpStartOfReception = [&](uint16_t id, const PduInfoType* info, uint16_t length,
		                                                            uint16_t* bufferSize) {
			EXPECT_TRUE(info && info->SduLength == 0 && length == 0 && bufferSize);
			started.push_back(id);
			return BUFREQ_OK;
		};
		Table().Init(nullptr);
		Assign();
		Tick();
		Tick();
	}
	EXPECT_EQ(started, (std::vector<uint16_t>{0, 42})) << "once per opening, to the PDU of the connection's TP route";
}

// The address, routing and measurement services.

TEST_F(SoAdConnections, SoConIdOfTransmitRoutes) {
	auto m = Config({GroupSpec{.remotes = {{"10.0.0.2", 1}, {"10.0.0.3", 1}}}});
	for (int i = 0; i < 3; ++i)
		m.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection()->add_pdu();
	auto addRoute = [&](int id, bool tp, const std::string& destination) {
		auto* route = m.mutable_soad()->mutable_soadconfig()->add_soadpduroute();
		route->set_soadtxpduid(id);
		route->set_soadtxpduref("#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(id));
		if (tp)
			route->set_soadtxupperlayertype(rpc::SoAdPduRouteType::SoAdTxUpperLayerType_TP);
		route->add_soadpduroutedest()->set_soadtxsocketconnorsocketconnbundleref(
		    "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0" + destination);
	};
	addRoute(0, false, "/SoAdSocketConnection/1");
	addRoute(1, true, "/SoAdSocketConnection/1");
	addRoute(2, false, "");
	m.mutable_soad()->mutable_soadgeneral()->set_soaddeverrordetect(true);
	Make(m);
	Table().Init(nullptr);
	uint16_t id = 99;
	EXPECT_EQ(Table().GetSoConId(0, &id), E_OK);
	EXPECT_EQ(id, 1);
	id = 99;
	EXPECT_EQ(Table().GetSoConId(1, &id), E_OK);
	EXPECT_EQ(id, 1);
	EXPECT_EQ(Thrown<std::logic_error>([&] { Table().GetSoConId(2, &id); }),
	          "Dev error with error code 6 occurred in service with ID 7");
	EXPECT_THROW(Table().GetSoConId(3, &id), std::logic_error);
}

TEST_F(SoAdConnections, LocalAddressOfTheGroupWithItsPort) {
	Start({GroupSpec{.port = 30490}, GroupSpec{.localAddress = 1}});
	TcpIp_SockAddrStorage local, router;
	local.base.domain = router.base.domain = TCPIP_AF_INET;
	uint8_t netmask = 0;
	ASSERT_EQ(Table().GetLocalAddr(0, &local.base, &netmask, &router.base), E_OK);
	EXPECT_EQ(AddressText(&local.base), "10.0.0.1:30490");
	EXPECT_EQ(AddressText(&router.base), "10.0.0.254:30490");
	EXPECT_EQ(netmask, 24);
	EXPECT_EQ(Table().GetLocalAddr(1, &local.base, &netmask, &router.base), E_NOT_OK) << "no static address";
	local.base.domain = TCPIP_AF_INET6;
	EXPECT_EQ(Table().GetLocalAddr(0, &local.base, &netmask, &router.base), E_NOT_OK) << "other domain";
}

TEST_F(SoAdConnections, DhcpHostNameOptionByDomain) {
	Start({GroupSpec{}, GroupSpec{.localAddress = 2, .remotes = {{"fe80::2", 1}}}});
	uint8_t length = 64, data[64];
	EXPECT_EQ(Table().ReadDhcpHostNameOption(1, &length, data), E_OK);
	EXPECT_EQ(length, uint8_t(300)) << "the low 8 bits of the option's length";
	length = 10;
	Table().ReadDhcpHostNameOption(0, &length, data);
	EXPECT_EQ(fakes.Take(), (Calls{"DhcpV6Read 2 39 64", "DhcpRead 0 81 10"}));
}

TEST_F(SoAdConnections, RoutingGroupsInGeneralAndPerConnection) {
	auto m = Config({GroupSpec{}});
	m.mutable_soad()->mutable_soadconfig()->add_soadroutinggroup()->set_soadroutinggroupid(4);
	Make(m);
	Table().Init(nullptr);
	auto& routingGroup = *soad->Tables().routingGroupsById.at(4);
	EXPECT_FALSE(routingGroup.enabled);
	EXPECT_EQ(Table().DisableSpecificRouting(4, 0), E_OK);
	EXPECT_EQ(Table().EnableRouting(4), E_OK);
	EXPECT_TRUE(routingGroup.enabled);
	EXPECT_FALSE(routingGroup.IsEnabledFor(&Connection(0)));
	EXPECT_EQ(Table().EnableSpecificRouting(4, 0), E_OK);
	EXPECT_TRUE(routingGroup.IsEnabledFor(&Connection(0)));
	EXPECT_EQ(Table().DisableRouting(9), E_NOT_OK);
	EXPECT_EQ(Thrown<std::out_of_range>([&] { Table().EnableSpecificRouting(4, 500); }), "unordered_map::at");
}

TEST_F(SoAdConnections, MeasurementDataReadAndReset) {
	Start({GroupSpec{}});
	soad->CountDroppedTcpPdu();
	soad->CountDroppedUdpPdu();
	soad->CountDroppedUdpPdu();
	uint32_t value = 77;
	EXPECT_EQ(Table().GetAndResetMeasurementData(2, 0, &value), E_OK);
	EXPECT_EQ(value, 2u);
	EXPECT_EQ(Table().GetAndResetMeasurementData(1, 0, nullptr), E_OK);
	EXPECT_EQ(Table().GetAndResetMeasurementData(3, 0, &value), E_NOT_OK);
	EXPECT_EQ(Table().GetAndResetMeasurementData(255, 1, &value), E_OK);
	EXPECT_EQ(value, 2u) << "index 255 writes nothing";
	EXPECT_EQ(soad->DroppedTcpPdus() + soad->DroppedUdpPdus(), 0u);

	auto m = Config({GroupSpec{}});
	m.mutable_soad()->mutable_soadgeneral()->set_soadgetandresetmeasurementdataapi(false);
	Make(m);
	Table().Init(nullptr);
	EXPECT_EQ(Thrown<std::logic_error>([&] { Table().GetAndResetMeasurementData(1, 0, &value); }),
	          "SoAd_GetAndResetMeasurementData() was called but it is disabled (via configuration parameter "
	          "SoAdGetAndResetMeasurementDataApi).");
}

// Record operations of a connection.

TEST_F(SoAdConnections, BusyConnectionsReleaseTheirRemoteLater) {
	Start({GroupSpec{}});
	auto& c = Connection(0);
	IfPduRouteDest dest;
	TpPduRouteDest tpDest;
	IfPduRoute route;
	struct Case {
		const char* what;
		std::function<void()> make, undo;
	};
	const std::vector<Case> cases = {
	    {"ONLINE", [&] { c.mode = SOAD_SOCON_ONLINE; }, [&] { c.mode = SOAD_SOCON_OFFLINE; }},
	    {"TP session", [&] { c.tpTransmitSession = &tpDest; }, [&] { c.tpTransmitSession = nullptr; }},
	    {"IF awaiting confirmation", [&] { c.SetIfAwaitingConfirmation(&route, &dest); },
	     [&] { c.ClearIfAwaitingConfirmation(); }},
	    {"pending transmission", [&] { c.AppendPendingTransmission(&dest); }, [&] { c.pendingTransmissions.clear(); }},
	    {"trigger transmit", [&] { c.PushTriggerTransmit(&dest); }, [&] { c.PopTriggerTransmit(); }},
	};
	EXPECT_FALSE(c.IsBusy());
	for (const auto& busy : cases) {
		busy.make();
		c.remote = Ipv4AddressAndPort("10.0.0.9", 9);
		c.ReleaseRemoteAddress();
		EXPECT_TRUE(c.remoteReleasePending) << busy.what;
		EXPECT_EQ(Remote(0), "10.0.0.9:9") << busy.what;
		busy.undo();
		c.remoteReleasePending = false;
		c.ReleaseRemoteAddress();
		EXPECT_EQ(Remote(0), "10.0.0.2:5000") << busy.what;
	}
}

TEST(SoAdRecords, ConnectionQueuesAreFirstInFirstOutAndBounded) {
	SocketConnection c;
	IfPduRouteDest a, b;
	EXPECT_EQ(c.PopTriggerTransmit(), nullptr);
	c.PushTriggerTransmit(&a);
	c.PushTriggerTransmit(&b);
	EXPECT_EQ(c.PopTriggerTransmit(), &a);
	EXPECT_EQ(c.PopTriggerTransmit(), &b);
	const uint8_t bytes[] = {1, 2, 3};
	ASSERT_TRUE(c.AppendPendingTransmission(bytes, 3, &a));
	EXPECT_EQ(*c.pendingTransmissions.front().bytes, (std::vector<uint8_t>{1, 2, 3}));
	for (std::size_t i = 0; i < SocketConnection::QueueBound; ++i)
		c.PushTpRequest(nullptr);
	TpPduRouteDest extra;
	EXPECT_FALSE(c.PushTpRequest(&extra));
	EXPECT_EQ(c.pendingTpRequests.size(), SocketConnection::QueueBound);
	EXPECT_TRUE(c.PushReceivedDatagram({nullptr, {9}}));
	EXPECT_EQ(c.PopReceivedDatagram()->bytes, std::vector<uint8_t>{9});
	EXPECT_FALSE(c.PopReceivedDatagram());
	c.openRequested = true;
	c.RequestClose();
	EXPECT_FALSE(c.openRequested || c.closeRequested);
	c.RequestClose();
	EXPECT_TRUE(c.closeRequested);
}

TEST(SoAdRecords, SocketRouteReferenceGivesItsAlternativeOnly) {
	testsupport::LogCapture log;
	IfSocketRoute route;
	SocketRouteRef ref = &route;
	EXPECT_EQ(AsIfSocketRoute(ref), &route);
	EXPECT_THROW(AsTpSocketRoute(ref), std::bad_variant_access);
	ASSERT_EQ(log.Tagged("AUTOSAR SoAd").size(), 1u);
	EXPECT_EQ(log.Tagged("AUTOSAR SoAd")[0].message, "Expected variant of type const TpSocketRoute*; actual index was 0");
}

// In a running ECU instance: SoAd_Init at start, the main function on the scheduler, the ECU's
// own Os for the alive supervision.

namespace {

class SoAdInAnEcu : public TestSupport::SchedulerFixture {
protected:
	void SetUp() override {
		SchedulerFixture::SetUp();
		scheduler->Realtime(false);
	}
	std::shared_ptr<LinkScope> scope = LinkScope::New();
};

} // namespace

TEST_F(SoAdInAnEcu, ConnectionsOpenOnTheScheduledMainFunction) {
	auto config = ECUConfiguration::New(
	    Config({GroupSpec{.automatic = true, .aliveTimeout = 0.01, .remotes = {{"0.0.0.0", 0}}}}));
	std::vector<std::string> calls;  // under the ECU mutex
	{
		LinkScope::Guard guard(*scope);
		auto& tcpIp = scope->Ensure<TcpIpLinkScope>();
		tcpIp.SoAdGetSocket = [&](uint16_t, TcpIp_ProtocolType, uint16_t* socket) {
			calls.push_back("GetSocket");
			*socket = 5;
			return uint8_t(0);
		};
		tcpIp.Bind = [&](uint16_t, uint8_t, uint16_t*) { return uint8_t(0); };
		scope->Ensure<PduRLinkScope>().SoConModeChg = [&](uint16_t id, SoAd_SoConModeType mode) {
			calls.push_back("Mode " + std::to_string(id) + " " + std::to_string(mode));
		};
	}
	auto instance = ECUInstance::New(config, scope, BSWFactories::Default());
	instance->Initialize(app.get(), "ECU Instance");
	scheduler->AddComponent(instance);
	std::vector<std::string> opened, supervised;
	auto done = Run([&](Runtime::Scheduler& s) {
		{
			LinkScope::Guard guard(*scope);
			auto& soad = scope->Ensure<SoAdLinkScope>();
			soad.LocalIpAddrAssignmentChg(0, TCPIP_IPADDR_STATE_ASSIGNED);
		}
		s.WaitFor(5ms);
		{
			LinkScope::Guard guard(*scope);
			opened = std::exchange(calls, {});
			auto& soad = scope->Ensure<SoAdLinkScope>();
			const auto peer = V4("10.0.0.9", 4000);
			uint16_t assigned;
			soad.SetUniqueRemoteAddr(0, &peer.base, &assigned);
			for (const auto& module : instance->GetBSWs())
				if (auto soadModule = std::dynamic_pointer_cast<SoAdImpl>(module))
					soadModule->Tables().connectionsBySoConId.at(0)->AcceptRemote(Ipv4AddressAndPort("10.0.0.9", 4000));
		}
		s.WaitFor(30ms);
		LinkScope::Guard guard(*scope);
		supervised = std::exchange(calls, {});
	});
	scheduler->Start();
	done.get();
	scheduler->Stop();
	EXPECT_EQ(opened, (Calls{"GetSocket", "Mode 0 1"}));
	EXPECT_EQ(supervised, Calls{"Mode 0 1"}) << "the peer is given back 10 ms after its last message";
}
