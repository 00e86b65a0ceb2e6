// The data plane of the socket adaptor against recording TcpIp and PduR stand-ins: interface and
// TP transmission with the PDU header, UDP collection on the stepped Os clock, confirmations made
// inside the transmit call or later, reception split by PDU headers (TCP streams cut anywhere),
// UDP peer takeover and the bounds a hostile peer runs into.
#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/ExternalTools.h"
#include "SoAdFakes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

using namespace AUTOSAR::Classic;
using namespace AUTOSAR::Classic::SoAdTypes;
using TestSupport::AddressText;
using TestSupport::Thrown;
using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

namespace {

std::string Hex(const uint8_t* data, std::size_t size) {
	if (!data)
		return "null";
	std::string text;
	char part[4];
	for (std::size_t i = 0; i < size; ++i) {
		std::snprintf(part, sizeof part, i ? " %02x" : "%02x", data[i]);
		text += part;
	}
	return text;
}

std::string PduRef(int i) {
	return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(i);
}

struct Spec {
	bool tcp = false;
	bool initiate = true;
	bool header = true;
	bool automatic = true;
	bool filter = false;
	bool canFd = false;
	bool immediateTp = false;
	std::string remote = "10.0.0.2";
	int remotePort = 5000;
	// More connections of the group (remotes 10.0.0.3, ...); interface routes then address the group.
	int extraConnections = 0;
	// Interface routes: tx id i sends EcuC PDU i; TRIGGER_NEVER collects on UDP.
	struct IfRoute {
		uint32_t headerId = 258;
		uint16_t length = 3;
		bool triggerNever = false;
		double timeout = 0;
		bool queued = true;
	};
	std::vector<IfRoute> ifRoutes = {IfRoute{}};
	// One TP transmit route (tx id 10, EcuC PDU 10) unless its length is 0.
	uint16_t tpTxLength = 0;
	uint32_t tpTxHeaderId = 7;
	// Socket routes: (header id, EcuC PDU, TP?) reaching PduR as id 100 + PDU.
	struct RxRoute {
		uint32_t headerId;
		int pdu;
		bool tp;
	};
	std::vector<RxRoute> rxRoutes = {{0x10, 20, false}, {0x20, 21, true}};
	bool rxRoutingGroup = true;
};

ECUConfiguration::Message Config(const Spec& spec) {
	ECUConfiguration::Message m;
	auto* pdus = m.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	for (int i = 0; i < 22; ++i)
		pdus->add_pdu()->set_pdulength(8);
	for (std::size_t i = 0; i < spec.ifRoutes.size(); ++i)
		pdus->mutable_pdu(int(i))->set_pdulength(spec.ifRoutes[i].length);
	pdus->mutable_pdu(10)->set_pdulength(spec.tpTxLength);
	m.mutable_soad()->mutable_soadgeneral()->set_soaddeverrordetect(true);
	auto* module = m.mutable_soad()->add_soadbswmodules();
	module->set_soadbswmoduleref("/Modules/PduR");
	module->set_soadiftriggertransmit(true);
	module->set_soadtp(true);
	auto* local = m.mutable_tcpip()->mutable_tcpipconfig()->add_tcpiplocaladdr();
	local->set_tcpipaddrid(0);
	local->mutable_tcpipstaticipaddressconfig()->set_tcpipstaticipaddress("10.0.0.1");
	auto* config = m.mutable_soad()->mutable_soadconfig();
	auto* routing = config->add_soadroutinggroup();
	routing->set_soadroutinggroupid(0);
	routing->set_soadroutinggroupisenabledatinit(true);
	routing->set_soadroutinggrouptxtriggerable(true);
	const std::string routingRef = "#/SoAd/SoAdConfig/SoAdRoutingGroup/0";
	const std::string connectionRef = "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0/SoAdSocketConnection/0";
	auto* group = config->add_soadsocketconnectiongroup();
	group->set_soadsocketlocaladdressref("#/TcpIp/TcpIpConfig/TcpIpLocalAddr/0");
	group->set_soadsocketlocalport(5000);
	group->set_soadsocketsoconmodechgnotifupperlayerref("#/SoAd/SoAdBswModules/0");
	group->set_soadsocketsoconmodechgnotification(true);
	group->set_soadsocketautomaticsoconsetup(spec.automatic);
	group->set_soadsocketmsgacceptancefilterenabled(spec.filter);
	group->set_soadpduheaderenable(spec.header);
	if (spec.canFd)
		group->set_soadpduheaderlengthencoding(rpc::SOAD_HEADER_LENGTH_CANFD);
	if (spec.tcp) {
		auto* tcp = group->mutable_soadsocketprotocol()->mutable_soadsockettcp();
		tcp->set_soadsockettcpinitiate(spec.initiate);
		tcp->set_soadsockettcpimmediatetptxconfirmation(spec.immediateTp);
	} else {
		group->mutable_soadsocketprotocol()->mutable_soadsocketudp();
	}
	auto* connection = group->add_soadsocketconnection();
	connection->set_soadsocketid(0);
	connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteipaddress(spec.remote);
	connection->mutable_soadsocketremoteaddress()->set_soadsocketremoteport(spec.remotePort);
	for (int i = 0; i < spec.extraConnections; ++i) {
		auto* extra = group->add_soadsocketconnection();
		extra->set_soadsocketid(1 + i);
		extra->mutable_soadsocketremoteaddress()->set_soadsocketremoteipaddress("10.0.0." + std::to_string(3 + i));
		extra->mutable_soadsocketremoteaddress()->set_soadsocketremoteport(5000);
	}
	for (std::size_t i = 0; i < spec.ifRoutes.size(); ++i) {
		const auto& r = spec.ifRoutes[i];
		auto* route = config->add_soadpduroute();
		route->set_soadtxpduid(i);
		route->set_soadtxpduref(PduRef(int(i)));
		route->set_soadtxpducollectionsemantics(r.queued ? rpc::SoAdPduRouteType::SoAdTxPduCollectionSemantics_SOAD_COLLECT_QUEUED
		                                                 : rpc::SoAdPduRouteType::SoAdTxPduCollectionSemantics_SOAD_COLLECT_LAST_IS_BEST);
		auto* dest = route->add_soadpduroutedest();
		dest->set_soadtxsocketconnorsocketconnbundleref(spec.extraConnections ? "#/SoAd/SoAdConfig/SoAdSocketConnectionGroup/0"
		                                                                      : connectionRef);
		dest->set_soadtxpduheaderid(r.headerId);
		dest->add_soadtxroutinggroupref(routingRef);
		if (r.triggerNever)
			dest->set_soadtxudptriggermode(rpc::SoAdPduRouteDestType::SoAdTxUdpTriggerMode_TRIGGER_NEVER);
		dest->set_soadtxudptriggertimeout(r.timeout);
	}
	if (spec.tpTxLength) {
		auto* route = config->add_soadpduroute();
		route->set_soadtxpduid(10);
		route->set_soadtxpduref(PduRef(10));
		route->set_soadtxupperlayertype(rpc::SoAdPduRouteType::SoAdTxUpperLayerType_TP);
		auto* dest = route->add_soadpduroutedest();
		dest->set_soadtxsocketconnorsocketconnbundleref(connectionRef);
		dest->set_soadtxpduheaderid(spec.tpTxHeaderId);
		dest->add_soadtxroutinggroupref(routingRef);
	}
	int rxId = 0;
	for (const auto& r : spec.rxRoutes) {
		auto* route = config->add_soadsocketroute();
		route->set_soadrxpduheaderid(r.headerId);
		route->set_soadrxsocketconnorsocketconnbundleref(connectionRef);
		auto* dest = route->mutable_soadsocketroutedest();
		dest->set_soadrxpduid(rxId++);
		dest->set_soadrxpduref(PduRef(r.pdu));
		if (r.tp)
			dest->set_soadrxupperlayertype(rpc::SoAdSocketRouteDestType::SoAdRxUpperLayerType_TP);
		if (spec.rxRoutingGroup)
			dest->add_soadrxroutinggroupref(routingRef);
	}
	return m;
}

// The transport payload (UDP or TCP) of an Ethernet frame over IPv4 or IPv6, VLAN-tagged or not.
std::optional<Bytes> TransportPayload(const Bytes& frame) {
	std::size_t ip = 14;
	if (frame.size() >= 18 && frame[12] == 0x81 && frame[13] == 0x00)
		ip += 4;
	if (frame.size() < ip + 40)
		return std::nullopt;
	const uint16_t type = uint16_t(frame[ip - 2] << 8 | frame[ip - 1]);
	std::size_t transport, end, protocol;
	if (type == 0x0800) {
		transport = ip + std::size_t(frame[ip] & 0x0F) * 4;
		end = ip + (std::size_t(frame[ip + 2]) << 8 | frame[ip + 3]);
		protocol = frame[ip + 9];
	} else if (type == 0x86DD) {
		transport = ip + 40;
		end = transport + (std::size_t(frame[ip + 4]) << 8 | frame[ip + 5]);
		protocol = frame[ip + 6];
	} else {
		return std::nullopt;
	}
	const std::size_t header = protocol == 6 ? std::size_t(frame[transport + 12] >> 4) * 4 : 8;
	if (end > frame.size() || transport + header > end)
		return std::nullopt;
	return Bytes(frame.begin() + std::ptrdiff_t(transport + header), frame.begin() + std::ptrdiff_t(end));
}

// An Ethernet/IPv4/UDP frame 10.0.0.1:5000 -> 10.0.0.2:port carrying the payload.
Bytes UdpFrame(const Bytes& payload, uint16_t port) {
	Bytes frame{2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0x08, 0x00};
	const std::size_t total = 20 + 8 + payload.size();
	frame.insert(frame.end(), {0x45, 0, uint8_t(total >> 8), uint8_t(total), 0, 0, 0x40, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10,
	                           0, 0, 2});
	const std::size_t udp = 8 + payload.size();
	frame.insert(frame.end(), {0x13, 0x88, uint8_t(port >> 8), uint8_t(port), uint8_t(udp >> 8), uint8_t(udp), 0, 0});
	frame.insert(frame.end(), payload.begin(), payload.end());
	return frame;
}

TcpIp_SockAddrStorage V4(const char* text, uint16_t port) {
	TcpIp_SockAddrStorage address;
	address.inet = Ipv4AddressAndPort(text, port).ToSockAddr();
	return address;
}

class SoAdDataPlane : public TestSupport::SoAdFixtureBase {
protected:
	// Builds, initialises and brings connection 0 ONLINE on socket 5 (TCP servers: accepted as 7).
	void Start(const Spec& spec) {
		this->spec = spec;
		fakes.nextSocket = 5;
		fakes.devErrors.clear();
		runtimeErrors.clear();
		afterTick.clear();
		onUdp = nullptr;
		transmitResult = 0;
		confirm = Confirm::Never;
		rxBuffer = 100;
		txChunk = 20;
		txNext = 0;
		Make(Config(spec));
		for (int i = 0; i < 22; ++i)
			scope->RegisterPduId("PduR", PduRef(i), PduIdType(100 + i));
		FillUpper();
		LinkScope::Guard guard(*scope);
		Table().Init(nullptr);
		Table().LocalIpAddrAssignmentChg(0, TCPIP_IPADDR_STATE_ASSIGNED);
		if (!spec.automatic)
			for (int i = 0; i <= spec.extraConnections; ++i)
				Table().OpenSoCon(uint16_t(i));
		Tick();
		if (spec.tcp && spec.initiate)
			Table().TcpConnected(5);
		if (spec.tcp && !spec.initiate) {
			const auto peer = V4("10.0.0.9", 40000);
			Table().TcpAccepted(5, 7, &peer.base);
		}
		fakes.Take();
		upper.clear();
		wire.clear();
	}
	void Tick() {
		LinkScope::Guard guard(*scope);
		Table().MainFunction();
		for (auto later = std::exchange(afterTick, {}); auto& call : later)
			call();
	}
	SocketConnection& Connection() { return *soad->Tables().connectionsBySoConId.at(0); }
	uint8_t IfSend(uint16_t id, Bytes payload) {
		PduInfoType info;
		info.SduDataPtr = payload.empty() ? nullptr : payload.data();
		info.SduLength = uint16_t(payload.size());
		if (payload.empty()) {
			static uint8_t none;
			info.SduDataPtr = &none;
		}
		return Table().IfTransmit(id, &info);
	}
	void Receive(uint16_t socket, const Bytes& bytes, const char* from = "10.0.0.2", uint16_t port = 5000) {
		const auto remote = V4(from, port);
		PduInfoType info;
		Bytes copy = bytes;
		info.SduDataPtr = copy.data();
		info.SduLength = uint16_t(copy.size());
		Table().VXO_RxIndication(socket, &remote.base, &info);
	}

	void FillUpper() {
		LinkScope::Guard guard(*scope);
		auto& pduR = scope->Ensure<PduRLinkScope>();
		pduR.SoAdIfRxIndication = [this](uint16_t id, const PduInfoType* info) {
			upper.push_back("IfRx " + std::to_string(id) + " " + Hex(info->SduDataPtr, info->SduLength));
		};
		pduR.SoAdIfTxConfirmation = [this](uint16_t id, uint8_t result) {
			upper.push_back("IfTxConf " + std::to_string(id) + " " + std::to_string(result));
		};
		pduR.SoAdIfTriggerTransmit = [this](uint16_t id, PduInfoType* info) {
			upper.push_back("Trigger " + std::to_string(id));
			for (uint16_t i = 0; i < info->SduLength; ++i)
				info->SduDataPtr[i] = uint8_t(triggerFill + i);
			return uint8_t(0);
		};
		pduR.SoAdTpStartOfReception = [this](uint16_t id, const PduInfoType*, uint16_t total, uint16_t* buffer) {
			upper.push_back("SoR " + std::to_string(id) + " " + std::to_string(total));
			*buffer = rxBuffer;
			return BUFREQ_OK;
		};
		pduR.SoAdTpCopyRxData = [this](uint16_t id, const PduInfoType* info, uint16_t* buffer) {
			if (info->SduLength)
				upper.push_back("CopyRx " + std::to_string(id) + " " + Hex(info->SduDataPtr, info->SduLength));
			*buffer = rxBuffer;
			return BUFREQ_OK;
		};
		pduR.SoAdTpRxIndication = [this](uint16_t id, uint8_t result) {
			upper.push_back("TpRx " + std::to_string(id) + " " + std::to_string(result));
		};
		// Hands out tpTx bytes 0, 1, 2, ... at most txChunk at a time.
		pduR.SoAdTpCopyTxData = [this](uint16_t id, const PduInfoType* info, const RetryInfoType*, uint16_t* available) {
			if (!info->SduDataPtr) {
				*available = txChunk;
				return BUFREQ_OK;
			}
			for (uint16_t i = 0; i < info->SduLength; ++i)
				info->SduDataPtr[i] = uint8_t(txNext++);
			upper.push_back("CopyTx " + std::to_string(id) + " " + std::to_string(info->SduLength));
			*available = txChunk;
			return BUFREQ_OK;
		};
		pduR.SoAdTpTxConfirmation = [this](uint16_t id, uint8_t result) {
			upper.push_back("TpTxConf " + std::to_string(id) + " " + std::to_string(result));
		};
		auto& tcpIp = scope->Ensure<TcpIpLinkScope>();
		tcpIp.UdpTransmit = [this](uint16_t socket, const uint8_t* data, const TcpIp_SockAddrType* remote, uint16_t length) {
			wire.push_back("Udp " + std::to_string(socket) + " " + AddressText(remote) + " " + Hex(data, length));
			if (onUdp)
				onUdp(socket);
			return transmitResult;
		};
		tcpIp.TcpTransmit = [this](uint16_t socket, const uint8_t* data, uint32_t length, uint8_t force) {
			std::string line = "Tcp " + std::to_string(socket) + " " + Hex(data, length) + " " + std::to_string(force);
			awaitedBeforeCall = Connection().bytesAwaitingConfirmation;
			if (!data) {
				// Fetches the data the way TcpIp does.
				Bytes fetched(length);
				const auto status = Table().CopyTxData(socket, fetched.data(), uint16_t(length));
				line += " fetched " + Hex(fetched.data(), fetched.size()) + " " + std::to_string(status);
			}
			wire.push_back(line);
			if (transmitResult == 0 && confirm == Confirm::Inside)
				Table().TxConfirmation(socket, uint16_t(length));
			if (transmitResult == 0 && confirm == Confirm::NextTick)
				afterTick.push_back([this, socket, length] {
					LinkScope::Guard guard(*scope);
					Table().TxConfirmation(socket, uint16_t(length));
				});
			return transmitResult;
		};
		tcpIp.TcpReceived = [this](uint16_t socket, uint32_t length) {
			wire.push_back("Received " + std::to_string(socket) + " " + std::to_string(length));
			return uint8_t(0);
		};
		scope->Ensure<DetLinkScope>().ReportRuntimeError = [this](uint16_t m, uint8_t i, uint8_t s, uint8_t e) {
			runtimeErrors.push_back({m, i, s, e});
			return uint8_t(0);
		};
	}

	enum class Confirm { Never, Inside, NextTick };
	Spec spec;
	Calls upper, wire;
	std::vector<std::array<unsigned, 4>> runtimeErrors;
	std::vector<std::function<void()>> afterTick;
	std::function<void(uint16_t)> onUdp;
	uint8_t transmitResult = 0;
	Confirm confirm = Confirm::Never;
	uint16_t rxBuffer = 100;
	uint16_t txChunk = 20;
	uint8_t txNext = 0;
	uint8_t triggerFill = 0xA0;
	uint64_t awaitedBeforeCall = 0;
};

} // namespace

TEST_F(SoAdDataPlane, InterfacePduGoesOutBehindItsHeader) {
	struct Case {
		bool tcp;
		bool header;
		Bytes payload;
		uint8_t result;
		std::string sent;
	};
	const Case cases[] = {
	    {false, true, {0xAA, 0xBB, 0xCC}, E_OK, "Udp 5 10.0.0.2:5000 00 00 01 02 00 00 00 03 aa bb cc"},
	    {true, true, {0xAA, 0xBB, 0xCC}, E_OK, "Tcp 5 00 00 01 02 00 00 00 03 aa bb cc 1"},
	    {false, false, {0xAA}, E_OK, "Udp 5 10.0.0.2:5000 aa"},
	    {false, false, {}, E_NOT_OK, ""},
	    {false, true, {}, E_OK, "Udp 5 10.0.0.2:5000 00 00 01 02 00 00 00 00"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << "tcp " << c.tcp << " header " << c.header << " size " << c.payload.size());
		Spec s;
		s.tcp = c.tcp;
		s.header = c.header;
		Start(s);
		LinkScope::Guard guard(*scope);
		EXPECT_EQ(IfSend(0, c.payload), c.result);
		EXPECT_EQ(wire, c.sent.empty() ? Calls{} : Calls{c.sent});
		if (c.tcp) {
			EXPECT_EQ(awaitedBeforeCall, 11u) << "awaited before the call";
			EXPECT_EQ(Connection().bytesAwaitingConfirmation, 11u);
		}
	}
}

TEST_F(SoAdDataPlane, EveryTcpInterfacePduIsConfirmedOnce) {
	for (auto mode : {Confirm::Inside, Confirm::NextTick}) {
		Spec s;
		s.tcp = true;
		Start(s);
		confirm = mode;
		{
			LinkScope::Guard guard(*scope);
			EXPECT_EQ(IfSend(0, {1, 2, 3}), E_OK);
		}
		Tick();
		{
			LinkScope::Guard guard(*scope);
			EXPECT_EQ(IfSend(0, {4}), E_OK);
		}
		Tick();
		EXPECT_EQ(upper, (Calls{"IfTxConf 100 0", "IfTxConf 100 0"}));
		EXPECT_EQ(fakes.devErrors.size(), 0u);
		EXPECT_EQ(Connection().bytesAwaitingConfirmation, 0u);
	}
}

TEST_F(SoAdDataPlane, FailedTcpTransmitLeavesNothingAwaited) {
	Spec s;
	s.tcp = true;
	Start(s);
	transmitResult = E_NOT_OK;
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(IfSend(0, {1}), E_NOT_OK);
	EXPECT_EQ(Connection().bytesAwaitingConfirmation, 0u);
	EXPECT_TRUE(Connection().awaitedConfirmations.empty());
	EXPECT_EQ(Thrown<std::logic_error>([&] { Table().TxConfirmation(5, 9); }),
	          "Dev error with error code 7 occurred in service with ID 20");
}

TEST_F(SoAdDataPlane, PartialConfirmationsConfirmThePdusTheyCover) {
	Spec s;
	s.tcp = true;
	Start(s);
	LinkScope::Guard guard(*scope);
	IfSend(0, {1, 2});   // 10 bytes with the header
	IfSend(0, {1, 2, 3}); // 11 bytes
	Table().TxConfirmation(5, 4);
	EXPECT_EQ(upper, Calls{});
	Table().TxConfirmation(5, 6);
	EXPECT_EQ(upper, Calls{"IfTxConf 100 0"});
	Table().TxConfirmation(5, 50);
	EXPECT_EQ(upper, (Calls{"IfTxConf 100 0", "IfTxConf 100 0"}));
	EXPECT_EQ(Connection().bytesAwaitingConfirmation, 0u);
}

TEST_F(SoAdDataPlane, QueuedPdusGoOutWhenTheTimerExpires) {
	Spec s;
	s.ifRoutes = {Spec::IfRoute{0x1, 3, true, 0.5, true}, Spec::IfRoute{0x2, 3, true, 0.1, true},
	              Spec::IfRoute{0x3, 3, true, 1.0, true}};
	s.rxRoutes = {};
	Start(s);
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(IfSend(0, {1, 1, 1}), E_OK);
	EXPECT_EQ(IfSend(0, {2, 2, 2}), E_OK);
	EXPECT_EQ(wire, Calls{});
	fakes.now = 499'000'000;
	Tick();
	EXPECT_EQ(wire, Calls{}) << "not yet";
	fakes.now = 500'000'000;
	Tick();
	EXPECT_EQ(wire, (Calls{"Udp 5 10.0.0.2:5000 00 00 00 01 00 00 00 03 01 01 01",
	                       "Udp 5 10.0.0.2:5000 00 00 00 01 00 00 00 03 02 02 02"}));
	EXPECT_EQ(upper, (Calls{"IfTxConf 100 0", "IfTxConf 100 0"}));
	wire.clear();
	// A shorter deadline restarts the timer; a longer one does not extend it.
	fakes.now = 1'000'000'000;
	IfSend(0, {3, 3, 3});
	fakes.now = 1'200'000'000;
	IfSend(1, {4, 4, 4});
	IfSend(2, {5, 5, 5});
	fakes.now = 1'299'000'000;
	Tick();
	EXPECT_EQ(wire.size(), 0u);
	fakes.now = 1'300'000'000;
	Tick();
	EXPECT_EQ(wire.size(), 3u);
}

TEST_F(SoAdDataPlane, LastIsBestFetchesTheLatestDataOnce) {
	Spec s;
	s.ifRoutes = {Spec::IfRoute{0x1, 2, true, 0.5, false}};
	s.rxRoutes = {};
	Start(s);
	LinkScope::Guard guard(*scope);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(IfSend(0, {9, 9}), E_OK);
	fakes.now = 500'000'000;
	Tick();
	EXPECT_EQ(upper, (Calls{"Trigger 100", "IfTxConf 100 0"}));
	EXPECT_EQ(wire, Calls{"Udp 5 10.0.0.2:5000 00 00 00 01 00 00 00 02 a0 a1"});
}

TEST_F(SoAdDataPlane, TriggerTransmitStepPassesTheTransmitResult) {
	Spec s;
	Start(s);
	transmitResult = E_NOT_OK;
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(Table().IfRoutingGroupTransmit(0), E_OK);
	Tick();
	EXPECT_EQ(wire, Calls{"Udp 5 10.0.0.2:5000 00 00 01 02 00 00 00 03 a0 a1 a2"});
	EXPECT_EQ(upper, (Calls{"Trigger 100", "IfTxConf 100 1"}));
}

TEST_F(SoAdDataPlane, UdpTpSduGoesOutAsOneDatagram) {
	for (uint16_t chunk : {uint16_t(20), uint16_t(12)}) {
		Spec s;
		s.ifRoutes = {};
		s.tpTxLength = 20;
		Start(s);
		txChunk = chunk;
		LinkScope::Guard guard(*scope);
		PduInfoType info;
		info.SduLength = 20;
		EXPECT_EQ(Table().TpTransmit(10, &info), E_OK);
		Tick();
		if (chunk < 20) {
			EXPECT_EQ(wire, Calls{}) << "half of the SDU";
			Tick();
		}
		ASSERT_EQ(wire.size(), 1u);
		EXPECT_EQ(wire[0], "Udp 5 10.0.0.2:5000 00 00 00 07 00 00 00 14 " + Hex(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}.data(), 20));
		EXPECT_EQ(upper.back(), "TpTxConf 110 0");
		EXPECT_EQ(Connection().tpTransmitSession, nullptr);
	}
}

TEST_F(SoAdDataPlane, TcpTpSdusAreConfirmedOnceEachInOrder) {
	Spec s;
	s.tcp = true;
	s.ifRoutes = {};
	s.tpTxLength = 4;
	Start(s);
	confirm = Confirm::NextTick;
	txChunk = 4;
	{
		LinkScope::Guard guard(*scope);
		PduInfoType info;
		info.SduLength = 4;
		EXPECT_EQ(Table().TpTransmit(10, &info), E_OK);
		EXPECT_EQ(Table().TpTransmit(10, &info), E_OK);
	}
	for (int i = 0; i < 4; ++i)
		Tick();
	EXPECT_EQ(wire, (Calls{"Tcp 5 null 0 fetched 00 01 02 03 0", "Tcp 5 null 0 fetched 04 05 06 07 0"}));
	EXPECT_EQ(upper, (Calls{"CopyTx 110 4", "TpTxConf 110 0", "CopyTx 110 4", "TpTxConf 110 0"}));
}

TEST_F(SoAdDataPlane, ReceivedDatagramIsSplitByHeader) {
	Spec s;
	Start(s);
	LinkScope::Guard guard(*scope);
	Receive(5, {0, 0, 0, 0x10, 0, 0, 0, 2, 0xAA, 0xBB, 0, 0, 0, 0x20, 0, 0, 0, 1, 0xCC, 0xDD, 0xEE});
	EXPECT_EQ(upper, (Calls{"IfRx 120 aa bb", "SoR 121 1", "CopyRx 121 cc", "TpRx 121 0"}));
	upper.clear();
	// An unknown id is reported once and skipped; the PDU after it still arrives.
	Receive(5, {0, 0, 0, 0x99, 0, 0, 0, 1, 0x01, 0, 0, 0, 0x10, 0, 0, 0, 1, 0x02});
	EXPECT_EQ(upper, Calls{"IfRx 120 02"});
	EXPECT_EQ(runtimeErrors, (std::vector<std::array<unsigned, 4>>{{56, 0, 18, 5}}));
}

TEST_F(SoAdDataPlane, CanFdLengthCodesAreReadOnReception) {
	for (bool canFd : {false, true}) {
		Spec s;
		s.canFd = canFd;
		Start(s);
		LinkScope::Guard guard(*scope);
		Bytes datagram{0, 0, 0, 0x10, 0, 0, 0, 12};
		datagram.resize(8 + 24, 0x55);
		Receive(5, datagram);
		ASSERT_EQ(upper.size(), 1u);
		EXPECT_EQ(upper[0].size(), std::string("IfRx 120 ").size() + (canFd ? 24 : 12) * 3 - 1);
	}
}

TEST_F(SoAdDataPlane, TcpStreamIsReassembledWhereverItIsCut) {
	// Two DoIP messages in one segment: a 2-byte and a 7-byte PDU behind DoIP-like headers.
	const Bytes stream{0x02, 0xFD, 0x00, 0x08, 0, 0, 0, 2, 0x11, 0x22,
	                   0x02, 0xFD, 0x80, 0x01, 0, 0, 0, 7, 1, 2, 3, 4, 5, 6, 7};
	Spec s;
	s.tcp = true;
	s.rxRoutes = {{0x02FD0008, 20, false}, {0x02FD8001, 21, false}};
	const Calls expected{"IfRx 120 11 22", "IfRx 121 01 02 03 04 05 06 07"};
	for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
		SCOPED_TRACE(cut);
		Start(s);
		LinkScope::Guard guard(*scope);
		Receive(5, Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(cut)));
		Receive(5, Bytes(stream.begin() + std::ptrdiff_t(cut), stream.end()));
		EXPECT_EQ(upper, expected);
		EXPECT_TRUE(Connection().tcpReassembly.empty());
	}
}

TEST_F(SoAdDataPlane, TpPduTakenInPartsEndsWithItsIndication) {
	Spec s;
	Start(s);
	rxBuffer = 40;
	LinkScope::Guard guard(*scope);
	Bytes datagram{0, 0, 0, 0x20, 0, 0, 0, 100};
	for (int i = 0; i < 100; ++i)
		datagram.push_back(uint8_t(i));
	Receive(5, datagram);
	ASSERT_EQ(upper.size(), 2u);
	EXPECT_EQ(upper[0], "SoR 121 100");
	Tick();
	EXPECT_EQ(upper.size(), 3u);
	Tick();
	ASSERT_EQ(upper.size(), 5u);
	EXPECT_EQ(upper[3], "CopyRx 121 " + Hex(datagram.data() + 8 + 80, 20));
	EXPECT_EQ(upper[4], "TpRx 121 0");
}

TEST_F(SoAdDataPlane, UdpPeerIsTakenOverOnlyByADeliveredMessage) {
	struct Case {
		uint32_t headerId;
		std::string remote;
		SoAd_SoConModeType mode;
		Calls modes;
	};
	const Case cases[] = {
	    {0x10, "10.1.1.1:5000", SOAD_SOCON_ONLINE, {"Mode 0 0"}},
	    {0x99, "0.0.0.0:0", SOAD_SOCON_RECONNECT, {"Mode 0 0", "Mode 0 1"}},
	};
	for (const auto& c : cases) {
		Spec s;
		s.remote = "0.0.0.0";
		s.remotePort = 0;
		s.filter = true;
		Start(s);
		ASSERT_EQ(Connection().mode, SOAD_SOCON_RECONNECT);
		LinkScope::Guard guard(*scope);
		Receive(5, {0, 0, 0, uint8_t(c.headerId), 0, 0, 0, 1, 0x42}, "10.1.1.1", 5000);
		const auto remote = Connection().remote->ToSockAddr();
		EXPECT_EQ(AddressText(&remote.base), c.remote);
		EXPECT_EQ(Connection().mode, c.mode);
		EXPECT_EQ(fakes.Take(), c.modes);
	}
}

TEST_F(SoAdDataPlane, RouteSkipsConnectionsThatCannotSend) {
	Spec s;
	s.tcp = true;
	s.automatic = false;
	Start(s);
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(IfSend(0, {1}), E_OK);
	Table().CloseSoCon(0, 1);
	Tick();
	wire.clear();
	EXPECT_EQ(IfSend(0, {1}), E_NOT_OK) << "the only connection is closed";
	EXPECT_EQ(wire, Calls{});
}

TEST_F(SoAdDataPlane, RouteOverAnOnlineAndAClosedConnectionSendsOnTheOnlineOne) {
	Spec s;
	s.automatic = false;
	s.extraConnections = 1;
	s.rxRoutes = {};
	Start(s);
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(IfSend(0, {1}), E_OK);
	EXPECT_EQ(wire.size(), 2u) << "both connections are ONLINE";
	Table().CloseSoCon(1, 0);
	Tick();
	wire.clear();
	EXPECT_EQ(IfSend(0, {1}), E_OK);
	EXPECT_EQ(wire, Calls{"Udp 5 10.0.0.2:5000 00 00 01 02 00 00 00 01 01"});
}

TEST_F(SoAdDataPlane, TcpServerKeepsItsConnectionAfterAConfirmedSendUdpClosesAndReopens) {
	{
		Spec s;
		s.tcp = true;
		s.initiate = false;
		s.remote = "0.0.0.0";
		s.remotePort = 0;
		Start(s);
		confirm = Confirm::Inside;
		LinkScope::Guard guard(*scope);
		EXPECT_EQ(IfSend(0, {1}), E_OK);
		EXPECT_EQ(wire.front().rfind("Tcp 7 ", 0), 0u) << "sent on the accepted socket";
		Tick();
		EXPECT_EQ(Connection().mode, SOAD_SOCON_ONLINE);
		EXPECT_EQ(upper, Calls{"IfTxConf 100 0"});
	}
	{
		Spec s;
		s.remote = "0.0.0.0";
		s.remotePort = 0;
		s.filter = true;
		Start(s);
		// A wildcard remote: take a peer over first, so that the connection can send.
		{
			LinkScope::Guard guard(*scope);
			Receive(5, {0, 0, 0, 0x10, 0, 0, 0, 1, 0x42}, "10.1.1.1", 5000);
			EXPECT_EQ(Connection().mode, SOAD_SOCON_ONLINE);
			onUdp = [this](uint16_t socket) { Table().TxConfirmation(socket, 9); };
			EXPECT_EQ(IfSend(0, {1}), E_OK);
			EXPECT_EQ(upper.back(), "IfTxConf 100 0");
		}
		fakes.Take();
		Tick();
		const auto calls = fakes.Take();
		EXPECT_NE(std::find(calls.begin(), calls.end(), "Close 5 0"), calls.end());
		EXPECT_NE(std::find(calls.begin(), calls.end(), "GetSocket 2 17"), calls.end()) << "reopened";
	}
}

TEST_F(SoAdDataPlane, AcceptedPeerSegmentsReachTheUpperLayer) {
	Spec s;
	s.tcp = true;
	s.initiate = false;
	s.remote = "0.0.0.0";
	s.remotePort = 0;
	Start(s);
	LinkScope::Guard guard(*scope);
	Receive(7, {0, 0, 0, 0x10, 0, 0, 0, 1, 0x42}, "10.0.0.9", 40000);
	EXPECT_EQ(upper, Calls{"IfRx 120 42"});
	EXPECT_EQ(wire, (Calls{"Received 7 8", "Received 7 1"}));
	EXPECT_EQ(Thrown<std::logic_error>([&] { Receive(5, {1}, "10.0.0.9", 40000); }),
	          "Tried to use a socket assigned to a TCP SocketConnectionGroup to indicate a message.");
}

TEST_F(SoAdDataPlane, HostilePeersRunIntoBounds) {
	Spec s;
	s.tcp = true;
	Start(s);
	rxBuffer = 0;
	LinkScope::Guard guard(*scope);
	// An announced length of 0xFFFFFFFF is skipped as it arrives, never stored.
	Receive(5, {0, 0, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
	for (int i = 0; i < 100; ++i)
		Receive(5, Bytes(1000, 0x77));
	EXPECT_TRUE(Connection().tcpReassembly.empty());
	EXPECT_GT(Connection().tcpSkip, 0u);
	EXPECT_EQ(upper, Calls{});
	// Unknown header ids by the hundred thousand: reported, nothing kept.
	Start(s);
	rxBuffer = 0;
	Bytes unknown;
	for (int i = 0; i < 100'000; ++i)
		unknown.insert(unknown.end(), {0, 0, 0, 0x55, 0, 0, 0, 0});
	for (std::size_t at = 0; at < unknown.size(); at += 60'000)
		Receive(5, Bytes(unknown.begin() + std::ptrdiff_t(at), unknown.begin() + std::ptrdiff_t(std::min(at + 60'000, unknown.size()))));
	EXPECT_EQ(runtimeErrors.size(), 100'000u);
	EXPECT_TRUE(Connection().tcpReassembly.empty());
	// An upper layer that never takes TP data: the waiting data stays bounded; dropped TP PDUs end.
	Bytes tp{0, 0, 0, 0x20, 0, 0, 0xFF, 0xF0};
	tp.resize(8 + 0xFFF0, 0x33);
	for (int i = 0; i < 40; ++i)
		Receive(5, tp);
	std::size_t queued = 0;
	for (const auto& entry : Connection().receivedDatagrams)
		queued += entry.bytes.size();
	EXPECT_LE(queued, (std::size_t(1) << 20) + 0x10000);
	// Random segmentation of a stream of valid PDUs delivers every one of them.
	Start(s);
	Bytes valid;
	for (int i = 0; i < 200; ++i)
		valid.insert(valid.end(), {0, 0, 0, 0x10, 0, 0, 0, 3, uint8_t(i), 1, 2});
	std::mt19937 random(7);
	for (std::size_t at = 0; at < valid.size();) {
		const std::size_t n = std::min<std::size_t>(std::uniform_int_distribution<std::size_t>(1, 30)(random), valid.size() - at);
		Receive(5, Bytes(valid.begin() + std::ptrdiff_t(at), valid.begin() + std::ptrdiff_t(at + n)));
		at += n;
	}
	EXPECT_EQ(std::count_if(upper.begin(), upper.end(), [](const std::string& u) { return u.rfind("IfRx", 0) == 0; }), 200);
}

TEST_F(SoAdDataPlane, CloseWithQueuedDataDiscardsIt) {
	Spec s;
	s.tcp = true;
	s.automatic = false;
	Start(s);
	rxBuffer = 10;
	LinkScope::Guard guard(*scope);
	Bytes tp{0, 0, 0, 0x20, 0, 0, 0, 30};
	tp.resize(38, 0x44);
	Receive(5, tp);
	Receive(5, {0, 0, 0, 0x10, 0, 0, 0, 4, 1}); // a PDU cut short
	Table().CloseSoCon(0, 0);
	upper.clear();
	EXPECT_NO_THROW(Tick());
	EXPECT_NO_THROW(Tick());
	EXPECT_TRUE(Connection().receivedDatagrams.empty());
	EXPECT_TRUE(Connection().tcpReassembly.empty());
	EXPECT_NE(std::find(upper.begin(), upper.end(), "TpRx 121 1"), upper.end());
}

TEST_F(SoAdDataPlane, SomeIpMessagesOfACaptureAreCutByTheirHeaders) {
	const auto path = FramesTest::SharedTestData("pcap_someip/pcpp__someip2.pcap");
	if (!path)
		GTEST_SKIP() << "the shared test data is not present";
	const auto frames = FramesTest::ReadPcap(*path);
	ASSERT_TRUE(frames && !frames->empty());
	Spec s;
	s.rxRoutes = {{0x6059410C, 20, false}, {0x6060410D, 21, false}};
	Start(s);
	LinkScope::Guard guard(*scope);
	for (const auto& frame : *frames)
		if (auto payload = TransportPayload(frame))
			Receive(5, *payload);
	ASSERT_EQ(upper.size(), 2u);
	// What tshark's SOME/IP dissector lists for the capture: 0x6059410c,0x6060410d  30,28.
	EXPECT_EQ(upper[0].rfind("IfRx 120 ", 0), 0u);
	EXPECT_EQ(upper[0].size(), std::string("IfRx 120 ").size() + 30 * 3 - 1);
	EXPECT_EQ(upper[1].rfind("IfRx 121 ", 0), 0u);
	EXPECT_EQ(upper[1].size(), std::string("IfRx 121 ").size() + 28 * 3 - 1);
	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << *missing;
	const auto listed = FramesTest::RunCommand(std::string(FramesTest::Tshark) + " -r " + FramesTest::Quote(path->string()) +
	                                           " -d udp.port==29180,someip -T fields -e someip.messageid -e someip.length");
	EXPECT_EQ(listed.output, "0x6059410c,0x6060410d\t30,28\n");
}

TEST_F(SoAdDataPlane, DoipSegmentOfACaptureIsDeliveredWholeAndCut) {
	const auto path = FramesTest::SharedTestData("pcap_doip_uds/scapy__multiple_doip_layers.pcap");
	if (!path)
		GTEST_SKIP() << "the shared test data is not present";
	const auto frames = FramesTest::ReadPcap(*path);
	ASSERT_TRUE(frames && !frames->empty());
	const auto payload = TransportPayload(frames->front());
	ASSERT_TRUE(payload);
	ASSERT_EQ(payload->size(), 25u);
	Spec s;
	s.tcp = true;
	s.rxRoutes = {{0x02FD0008, 20, false}, {0x02FD8001, 21, false}};
	for (std::size_t cut = 0; cut <= payload->size(); ++cut) {
		SCOPED_TRACE(cut);
		Start(s);
		LinkScope::Guard guard(*scope);
		Receive(5, Bytes(payload->begin(), payload->begin() + std::ptrdiff_t(cut)));
		Receive(5, Bytes(payload->begin() + std::ptrdiff_t(cut), payload->end()));
		ASSERT_EQ(upper.size(), 2u);
		EXPECT_EQ(upper[0].size(), std::string("IfRx 120 ").size() + 2 * 3 - 1);
		EXPECT_EQ(upper[1].size(), std::string("IfRx 121 ").size() + 7 * 3 - 1);
	}
	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << *missing;
	const auto listed = FramesTest::RunCommand(std::string(FramesTest::Tshark) + " -r " + FramesTest::Quote(path->string()) +
	                                           " -Y doip -T fields -e doip.type -e doip.length");
	EXPECT_EQ(listed.output.substr(0, listed.output.find('\n')), "0x0008,0x8001\t2,7");
}

TEST_F(SoAdDataPlane, TsharkReadsTheHeadersSoAdSends) {
	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << *missing;
	Spec s;
	s.ifRoutes = {Spec::IfRoute{0x10, 2}, Spec::IfRoute{0x20, 1}};
	Start(s);
	std::vector<Bytes> sent;
	{
		LinkScope::Guard guard(*scope);
		scope->Ensure<TcpIpLinkScope>().UdpTransmit = [&](uint16_t, const uint8_t* data, const TcpIp_SockAddrType*,
		                                                  uint16_t length) {
			sent.emplace_back(data, data + length);
			return uint8_t(0);
		};
		EXPECT_EQ(IfSend(0, {0xAA, 0xBB}), E_OK);
		EXPECT_EQ(IfSend(1, {0xCC}), E_OK);
	}
	ASSERT_EQ(sent.size(), 2u);
	FramesTest::TempDir dir;
	const auto file = dir.path / "soad.pcap";
	// Each datagram alone, and both in one datagram as a peer may pack them.
	Bytes both = sent[0];
	both.insert(both.end(), sent[1].begin(), sent[1].end());
	FramesTest::WritePcap(file, {UdpFrame(sent[0], 6000), UdpFrame(sent[1], 6000), UdpFrame(both, 6000)});
	const auto listed = FramesTest::RunCommand(std::string(FramesTest::Tshark) + " -r " + FramesTest::Quote(file.string()) +
	                                           " -d udp.port==6000,pdu_transport -T fields -e pdu_transport.id -e "
	                                           "pdu_transport.length");
	EXPECT_EQ(listed.output, "0x00000010\t2\n0x00000020\t1\n0x00000010,0x00000020\t2,1\n");
}
