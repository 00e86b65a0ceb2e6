#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/SoAd/AddressTypes.h"
#include "AUTOSAR/Classic/SoAd/PduHeader.h"
#include "AUTOSAR/Classic/SoAd/RecordOps.h"
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "AUTOSAR/Classic/DoIPLinkScope.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/UdpNmLinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/ECUInstanceImpl.h"
#include "Core/ObjectModelSupport.h"
#include "SoAdFakes.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace AUTOSAR::Classic;
using namespace AUTOSAR::Classic::SoAdTypes;
using TestSupport::Thrown;

namespace {

using SoAdFixture = TestSupport::SoAdFixtureBase;

} // namespace

TEST_F(SoAdFixture, PreCompileFillsEverySlotAlsoOverEarlierFunctions) {
	Table().GetVersionInfo = [](Std_VersionInfoType* info) { info->moduleID = 999; };
	Make();
	auto& table = Table();
#define TARQO_LINK_TABLE(Module)
#define TARQO_LINK_TABLE_END
#define TARQO_LINK_SLOT(Name, Sig) EXPECT_TRUE(bool(table.Name)) << #Name;
#include "AUTOSAR/Classic/SoAdLinkScope.def"
#undef TARQO_LINK_TABLE
#undef TARQO_LINK_TABLE_END
#undef TARQO_LINK_SLOT
	Std_VersionInfoType info;
	table.GetVersionInfo(&info);
	EXPECT_EQ(info.moduleID, 56);
	EXPECT_EQ(info.sw_major_version, 1);
	EXPECT_EQ(info.sw_minor_version + info.sw_patch_version + info.vendorID, 0);
	table.GetVersionInfo(nullptr);  // ignored, never dereferenced
	EXPECT_EQ(table.TpChangeParameter(0, TPParameterType(0), 5), 1);
	table.Init(nullptr);
	EXPECT_EQ(table.TpChangeParameter(0, TPParameterType(0), 5), 1);
	EXPECT_TRUE(fakes.devErrors.empty());
}

TEST_F(SoAdFixture, DevErrorBeforeInitGoesToDetThenThrows) {
	Make();
	EXPECT_EQ(Thrown<std::logic_error>([&] { Table().IfTransmit(0, nullptr); }),
	          "Dev error with error code 1 occurred in service with ID 73");
	ASSERT_EQ(fakes.devErrors.size(), 1u);
	EXPECT_EQ(fakes.devErrors[0], (std::array<unsigned, 4>{56, 0, 73, 1}));
}

TEST_F(SoAdFixture, EmptyConfigurationInitialisesWithDetectionOffAndIgnoresLaterEdits) {
	Make();
	Table().Init(nullptr);
	EXPECT_TRUE(soad->Initialized());
	EXPECT_FALSE(soad->DevErrorDetect());
	{
		auto lock = config->LockConfigurationWrite();
		static_cast<ECUConfigurationImpl&>(*config).MutableConfiguration().mutable_soad()->mutable_soadgeneral()->set_soaddeverrordetect(true);
	}
	Table().Init(nullptr);
	Table().Init(nullptr);
	EXPECT_FALSE(soad->DevErrorDetect());
	EXPECT_EQ(log.Tagged("AUTOSAR SoAd").size(), 1u);
}

TEST_F(SoAdFixture, SlotCallAfterTheModuleIsGoneThrows) {
	Make();
	soad.reset();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().MainFunction(); }), "SoAd is gone");
}

TEST(SoAdUpperLayer, FirstNameFoundDecides) {
	EXPECT_EQ(UpperLayerOfModuleRef("#/PduR/DoIP"), UpperLayer::PduR);
	EXPECT_EQ(UpperLayerOfModuleRef("/Modules/DoIP"), UpperLayer::DoIP);
	EXPECT_EQ(UpperLayerOfModuleRef("/Modules/MySdThing"), UpperLayer::Sd);
	EXPECT_EQ(Thrown<std::logic_error>([] { UpperLayerOfModuleRef("/Modules/Com"); }), "Unrecognized upper layer");
}

TEST_F(SoAdFixture, ApplySocketParametersSendsOneByteOptionsInOrder) {
	Make();
	morvadelle::tarqo::rpc::AUTOSAR::SoAdSocketConnectionGroupType group;
	group.mutable_soadsocketprotocol()->mutable_soadsockettcp();
	soad->ApplySocketParameters(7, group);
	EXPECT_EQ(fakes.parameters, (std::vector<std::array<uint32_t, 3>>{{7, 2, 1}, {7, 3, 0}}));

	struct Case {
		uint64_t priority;
		std::vector<std::array<uint32_t, 3>> expected;
	};
	for (const auto& c : {Case{3, {{7, 1, 3}}}, Case{256, {}}}) {
		fakes.parameters.clear();
		group.set_soadsocketframepriority(c.priority);
		group.mutable_soadsocketprotocol()->mutable_soadsocketudp();
		soad->ApplySocketParameters(7, group);
		EXPECT_EQ(fakes.parameters, c.expected) << c.priority;
	}
}

TEST_F(SoAdFixture, SocketOptionReferenceBeyondItsListIsRefused) {
	ECUConfiguration::Message message;
	message.mutable_tcpip()->mutable_tcpipconfig()->mutable_tcpiptcpconfig()->add_tcpiptcpconfigoptionfilter()->set_tcpiptcpconfigoptionfilterid(0x1234);
	Make(message);
	morvadelle::tarqo::rpc::AUTOSAR::SoAdSocketConnectionGroupType group;
	auto* tcp = group.mutable_soadsocketprotocol()->mutable_soadsockettcp();
	tcp->set_soadsockettcpoptionfilterref("#/TcpIp/TcpIpConfig/TcpIpTcpConfig/TcpIpTcpConfigOptionFilter/0");
	soad->ApplySocketParameters(1, group);
	EXPECT_EQ(fakes.parameters.back(), (std::array<uint32_t, 3>{1, 8, 0x34}));
	tcp->set_soadsockettcpoptionfilterref("#/TcpIp/TcpIpConfig/TcpIpTcpConfig/TcpIpTcpConfigOptionFilter/1000");
	EXPECT_NE(Thrown<std::runtime_error>([&] { soad->ApplySocketParameters(1, group); }).find("1000"), std::string::npos);
}

TEST(SoAdFactory, TheEcuInstanceCreatesTheSocketAdaptorForASoAdSection) {
	auto row = BSWFactories::Default()[BSWFactories::SoAdRow];
	ASSERT_TRUE(row.create);
	auto module = row.create(ECUConfiguration::New(ECUConfiguration::Message{}), 0);
	EXPECT_TRUE(row.is(*module));
	EXPECT_NE(dynamic_cast<SoAdImpl*>(module.get()), nullptr);
}

// Addresses.

TEST(SoAdAddress, TextConstructorsRefuseBadText) {
	EXPECT_EQ(Thrown<std::runtime_error>([] { Ipv4AddressAndPort("1.2.3", 1); }),
	          "Invalid address 1.2.3 while constructing SoAd IPv4AddressAndPort");
	EXPECT_EQ(Thrown<std::runtime_error>([] { Ipv6AddressAndPort("1.2.3.4", 1); }),
	          "Invalid address while constructing SoAd IPv6AddressAndPort");
	TcpIp_SockAddrStorage storage;
	storage.base.domain = 5;
	EXPECT_EQ(Thrown<std::logic_error>([&] { DomainAgnosticIpAddressAndPort{storage.base}; }), "Invalid domain");
	DomainAgnosticIpAddressAndPort value;
	EXPECT_EQ(Thrown<std::logic_error>([&] { value.CopyToSockAddr(storage.base); }), "Invalid domain");
}

TEST(SoAdAddress, MatchingIsOneSided) {
	DomainAgnosticIpAddressAndPort any(Ipv4AddressAndPort("0.0.0.0", 0));
	DomainAgnosticIpAddressAndPort v4(Ipv4AddressAndPort("192.168.0.1", 1000));
	DomainAgnosticIpAddressAndPort v6(Ipv6AddressAndPort("::1", 1000));
	EXPECT_TRUE(any.HasWildcards());
	EXPECT_TRUE(any.Matches(v4));
	EXPECT_FALSE(any.IpMatches(v6));
	EXPECT_FALSE(any.PortMatches(v6));
	EXPECT_FALSE(v4.IpMatches(any));

	DomainAgnosticIpAddressAndPort a(Ipv4AddressAndPort("192.168.0.1", 0));
	DomainAgnosticIpAddressAndPort b(Ipv4AddressAndPort("192.168.0.2", 1000));
	EXPECT_FALSE(a.IpMatches(b));
	EXPECT_TRUE(a.PortMatches(b));
	EXPECT_FALSE(a.Matches(b));

	DomainAgnosticIpAddressAndPort wild6(Ipv6AddressAndPort("::", 30000));
	EXPECT_TRUE(wild6.IpAddressIsWildcard());
	EXPECT_FALSE(wild6.PortIsWildcard());
	EXPECT_EQ(wild6.Domain(), 28);
}

TEST(SoAdAddress, SocketAddressesRoundTripInNetworkOrder) {
	Ipv4AddressAndPort v4("10.1.2.3", 30490);
	auto inet = v4.ToSockAddr();
	EXPECT_EQ(inet.domain, 2);
	EXPECT_EQ(inet.addr[0], inet_addr("10.1.2.3"));
	EXPECT_EQ(inet.port, 30490);
	TcpIp_SockAddrStorage held;
	held.inet = inet;
	DomainAgnosticIpAddressAndPort fromStruct(held.base);
	EXPECT_EQ(fromStruct, DomainAgnosticIpAddressAndPort(v4));

	DomainAgnosticIpAddressAndPort v6(Ipv6AddressAndPort("fe80::1", 7));
	TcpIp_SockAddrStorage storage;
	storage.base.domain = 28;
	v6.CopyToSockAddr(storage.base);
	EXPECT_EQ(DomainAgnosticIpAddressAndPort(storage.base), v6);
	EXPECT_EQ(reinterpret_cast<const uint8_t*>(storage.inet6.addr)[15], 1);
	EXPECT_EQ(reinterpret_cast<const uint8_t*>(storage.inet6.addr)[0], 0xfe);
}

// Record operations.

namespace {

DomainAgnosticIpAddressAndPort V4(const char* text, uint16_t port) {
	return Ipv4AddressAndPort(text, port);
}

} // namespace

TEST(SoAdRecords, BestMatchPrefersExactThenAddressThenPortThenWildcardThenSmallerId) {
	std::vector<std::optional<DomainAgnosticIpAddressAndPort>> remotes = {
	    V4("10.0.0.5", 0), V4("0.0.0.0", 30490), V4("0.0.0.0", 0), std::nullopt, V4("0.0.0.0", 30490)};
	std::vector<BestMatchCandidate> group = {{&remotes[0], 4}, {&remotes[1], 2}, {&remotes[2], 1}, {&remotes[3], 3}};
	struct Case {
		const char* address;
		uint16_t port;
		std::optional<std::size_t> selected;
	};
	for (const auto& c : {Case{"10.0.0.5", 30490, 0}, Case{"10.0.0.6", 30490, 1}, Case{"10.0.0.6", 1, 2}})
		EXPECT_EQ(SelectBestMatch(group, V4(c.address, c.port)), c.selected) << c.address << ":" << c.port;
	group.push_back({&remotes[4], 0});
	EXPECT_EQ(SelectBestMatch(group, V4("10.0.0.6", 30490)), 4u);
	// Full wildcards are not compared by domain.
	EXPECT_EQ(SelectBestMatch(group, DomainAgnosticIpAddressAndPort(Ipv6AddressAndPort("::1", 30490))), 2u);
	std::vector<BestMatchCandidate> lone = {{&remotes[3], 0}};
	EXPECT_EQ(SelectBestMatch(lone, V4("10.0.0.6", 1)), std::nullopt);
}

TEST(SoAdRecords, AcceptanceFilterHonoursTheConnectionsWildcards) {
	auto remote = V4("10.0.0.6", 500);
	EXPECT_TRUE(AcceptsRemote(false, std::nullopt, remote));
	EXPECT_FALSE(AcceptsRemote(true, std::nullopt, remote));
	EXPECT_TRUE(AcceptsRemote(true, V4("0.0.0.0", 0), remote));
	EXPECT_TRUE(AcceptsRemote(true, V4("10.0.0.6", 500), remote));
	EXPECT_FALSE(AcceptsRemote(true, V4("10.0.0.6", 501), remote));
	EXPECT_FALSE(AcceptsRemote(true, DomainAgnosticIpAddressAndPort(Ipv6AddressAndPort("::", 0)), remote));
}

TEST(SoAdRecords, CountersBuffersAndTimersStopAtTheirBounds) {
	uint32_t counter = UINT32_MAX - 1;
	IncrementSaturating(counter);
	IncrementSaturating(counter);
	EXPECT_EQ(counter, UINT32_MAX);
	uint32_t awaited = 4;
	SubtractToZero(awaited, 10);
	EXPECT_EQ(awaited, 0u);

	StreamBuffer stream;
	const uint8_t bytes[] = {1, 2, 3};
	stream.Append(bytes, 3);
	uint8_t target[8] = {};
	EXPECT_EQ(stream.ConsumeStream(target, 0), 0u);
	EXPECT_EQ(stream.ConsumeStream(target, 8), 3u);
	EXPECT_EQ(target[2], 3);
	EXPECT_EQ(stream.Size(), 0u);

	auto timer = NPduTimer();
	EXPECT_EQ(Thrown<std::logic_error>([&] { timer.Timeout(); }),
	          "Tried to get timeout for an nPdu timer that isn't running");
	timer.Start(100, std::nullopt);
	EXPECT_THROW(timer.Timeout(), std::bad_optional_access);
	timer.Start(100, 0.25);
	EXPECT_EQ(timer.Timeout(), 0.25);
	timer.Stop();
	EXPECT_FALSE(timer.IsRunning());
}

TEST(SoAdPduHeader, BigEndianIdAndLengthWithCanFdCodesOnlyWhenAsked) {
	uint8_t bytes[8];
	EncodePduHeader(0x01020304, 12, bytes);
	EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 12}));
	EXPECT_EQ(DecodePduHeader(bytes, 8, false)->length, 12u);
	EXPECT_EQ(DecodePduHeader(bytes, 8, true)->length, 24u);
	EXPECT_EQ(DecodePduHeader(bytes, 8, true)->id, 0x01020304u);
	EXPECT_FALSE(DecodePduHeader(bytes, 7, false));
	struct Case {
		uint32_t field, length;
	};
	for (auto c : {Case{8, 8}, Case{9, 12}, Case{15, 64}, Case{16, 16}})
		EXPECT_EQ(PayloadLength(c.field, true), c.length) << c.field;
	EXPECT_FALSE(PduFits(PduHeader{0, 0xFFFFFFFF}, 16));
	EXPECT_TRUE(PduFits(PduHeader{0, 8}, 16));
}

TEST_F(SoAdFixture, UpperLayerCallsGoToTheGroupsModuleWithItsOwnPduId) {
	Make();
	const std::string ref = "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/3";
	std::vector<std::string> calls;
	{
		LinkScope::Guard guard(*scope);
		scope->RegisterPduId("PduR", ref, 7);
		scope->RegisterPduId("UdpNm", ref, 9);
		scope->Ensure<PduRLinkScope>().SoAdIfRxIndication = [&](uint16_t id, const PduInfoType*) {
			calls.push_back("PduR rx " + std::to_string(id));
		};
		scope->Ensure<UdpNmLinkScope>().SoAdIfRxIndication = [&](uint16_t id, const PduInfoType*) {
			calls.push_back("UdpNm rx " + std::to_string(id));
		};
		scope->Ensure<DoIPLinkScope>().SoConModeChg = [&](uint32_t id, SoAd_SoConModeType mode) {
			calls.push_back("DoIP mode " + std::to_string(id) + " " + std::to_string(mode));
		};
	}
	SocketConnectionGroup group;
	group.upperLayer = UpperLayer::PduR;
	soad->UpperIfRxIndication(group, ref, nullptr);
	group.upperLayer = UpperLayer::UdpNm;
	soad->UpperIfRxIndication(group, ref, nullptr);
	EXPECT_EQ(Thrown<std::logic_error>([&] { soad->UpperTpRxIndication(group, ref, 0); }),
	          "UdpNm does not support the Tp API");
	group.upperLayer = UpperLayer::DoIP;
	soad->UpperSoConModeChg(group, 12, SOAD_SOCON_ONLINE);
	EXPECT_EQ(calls, (std::vector<std::string>{"PduR rx 7", "UdpNm rx 9", "DoIP mode 12 0"}));

	group.upperLayer = UpperLayer::None;
	EXPECT_EQ(Thrown<std::logic_error>([&] { soad->UpperIfRxIndication(group, ref, nullptr); }),
	          "Unrecognized upper layer");
	EXPECT_EQ(Thrown<std::logic_error>([&] { soad->UpperIfTriggerTransmit(group, ref, nullptr); }),
	          "TriggerTransmit not possible because the relevant SocketConnectionGroup has no upper layer configured");
}
