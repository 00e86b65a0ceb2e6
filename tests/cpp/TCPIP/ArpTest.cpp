// ARP between two hosts on the in-memory wire, checked against scapy where it can be.

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

using namespace tcpiptest;

namespace {

class Arp : public ::testing::Test {
protected:
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");

	static std::vector<uint8_t> Request(const char* senderMac, const char* senderIp, const char* targetIp) {
		uint8_t mac[6];
		Stack::MacFromText(senderMac, mac);
		std::vector<uint8_t> f = Hex("ffffffffffff");
		f.insert(f.end(), mac, mac + 6);
		auto rest = Hex("0806 0001080006040001");
		f.insert(f.end(), rest.begin(), rest.end());
		f.insert(f.end(), mac, mac + 6);
		uint32_t s = Addr(senderIp), t = Addr(targetIp);
		f.insert(f.end(), reinterpret_cast<uint8_t*>(&s), reinterpret_cast<uint8_t*>(&s) + 4);
		f.insert(f.end(), 6, 0);
		f.insert(f.end(), reinterpret_cast<uint8_t*>(&t), reinterpret_cast<uint8_t*>(&t) + 4);
		return f;
	}
	static bool Resolved(HostState* h, const char* ip) { return Stack::ArpLookup(&h->context, &h->interface, Addr(ip), nullptr) == 1; }
};

TEST_F(Arp, ReplyIsExactlyTheExpectedBytesAndMatchesScapy) {
	wire.log.clear();
	Stack::ArpRequest(&a->context, &a->interface, Addr("10.0.0.2"));
	wire.Pump();
	const auto replies = wire.FramesFrom(b, 0x0806);
	ASSERT_EQ(replies.size(), 1u);
	const std::string expected = "0200000000010200000000020806" "0001080006040002" "020000000002" "0a000002" "020000000001" "0a000001";
	EXPECT_EQ(ToHex(replies[0].bytes), expected);
	EXPECT_TRUE(Resolved(a, "10.0.0.2"));
	EXPECT_TRUE(Resolved(b, "10.0.0.1"));

	if (!HaveScapy())
		GTEST_SKIP() << "python3-scapy is not installed for /usr/bin/python3: the independent check is skipped";
	std::string out;
	ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"from scapy.all import Ether, ARP; "
	              "print(bytes(Ether(dst='02:00:00:00:00:01', src='02:00:00:00:00:02')/ARP(op=2, hwsrc='02:00:00:00:00:02', "
	              "psrc='10.0.0.2', hwdst='02:00:00:00:00:01', pdst='10.0.0.1')).hex())\" 2>/dev/null",
	              &out),
	          0);
	EXPECT_EQ(out.substr(0, expected.size()), expected);
}

TEST_F(Arp, HundredAndFirstAddressReplacesTheOneUpdatedLongestAgo) {
	Stack* c = &a->context;
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
	char ip[32];
	for (int i = 0; i < 100; ++i) {
		std::snprintf(ip, sizeof ip, "10.0.1.%d", i + 1);
		Stack::ArpAdd(c, &a->interface, Addr(ip), mac);
		wire.clock += 10;
	}
	Stack::ArpAdd(c, &a->interface, Addr("10.0.1.1"), mac); // refreshed: now the newest
	wire.clock += 10;
	Stack::ArpAdd(c, &a->interface, Addr("10.0.2.1"), mac);
	EXPECT_TRUE(Resolved(a, "10.0.1.1"));
	EXPECT_FALSE(Resolved(a, "10.0.1.2"));
	EXPECT_TRUE(Resolved(a, "10.0.2.1"));
	EXPECT_TRUE(Resolved(a, "10.0.1.3"));
}

TEST_F(Arp, EntriesLiveTwentyMinutesFromTheirLastUpdate) {
	Stack* c = &a->context;
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
	Stack::ArpAdd(c, &a->interface, Addr("10.0.0.7"), mac);
	wire.clock += 1;
	Stack::ArpAdd(c, &a->interface, Addr("10.0.0.8"), mac);
	wire.clock += 1200000;
	Stack::Lock(c);
	Stack::ArpTimer(c, &a->interface);
	Stack::Unlock(c);
	EXPECT_FALSE(Resolved(a, "10.0.0.7"));
	EXPECT_TRUE(Resolved(a, "10.0.0.8"));
}

TEST_F(Arp, ARequestClaimingOurAddressSetsTheConflictFlagAndIsStillAnswered) {
	static int reports = 0;
	reports = 0;
	Stack::SetAddressConflictHandler(&a->context, [](Stack*, Stack::Interface*) { ++reports; });
	wire.log.clear();
	Wire::Input(a, Request("02:00:00:00:00:66", "10.0.0.1", "10.0.0.1"));
	EXPECT_EQ(Stack::InterfaceGetAddressConflict(&a->context, &a->interface), 1u);
	EXPECT_EQ(reports, 1);
	EXPECT_FALSE(Resolved(a, "10.0.0.1"));
	EXPECT_EQ(wire.FramesFrom(a, 0x0806).size(), 1u); // the reply
}

TEST_F(Arp, GratuitousAnnouncementCreatesAnEntryAForeignRequestOnlyRefreshes) {
	Wire::Input(a, Request("02:00:00:00:00:33", "10.0.0.33", "10.0.0.33"));
	EXPECT_TRUE(Resolved(a, "10.0.0.33"));
	Wire::Input(a, Request("02:00:00:00:00:44", "10.0.0.44", "10.0.0.99"));
	EXPECT_FALSE(Resolved(a, "10.0.0.44"));
	// Malformed: wrong hardware length, and a truncated packet.
	auto bad = Request("02:00:00:00:00:55", "10.0.0.55", "10.0.0.1");
	bad[18] = 8;
	Wire::Input(a, bad);
	auto shortPacket = Request("02:00:00:00:00:55", "10.0.0.55", "10.0.0.1");
	shortPacket.resize(14 + 27);
	Wire::Input(a, shortPacket);
	EXPECT_FALSE(Resolved(a, "10.0.0.55"));
}

TEST_F(Arp, PendingPacketIsReplacedAndRequestsAreRateLimited) {
	wire.deliver = false; // nobody answers
	wire.log.clear();
	Stack::SocketHandle s = UdpSocket(a, 0);
	Stack::SocketAddress to = SockAddr("10.0.0.77", 9);
	const uint8_t data[4] = {1, 2, 3, 4};
	EXPECT_EQ(Stack::SocketSendTo(&a->context, s, data, 4, 0, &to, sizeof to), 4);
	wire.clock += 500;
	EXPECT_EQ(Stack::SocketSendTo(&a->context, s, data, 4, 0, &to, sizeof to), 4);
	EXPECT_EQ(wire.FramesFrom(a, 0x0806).size(), 1u);
	wire.clock += 1000;
	EXPECT_EQ(Stack::SocketSendTo(&a->context, s, data, 4, 0, &to, sizeof to), 4);
	EXPECT_EQ(wire.FramesFrom(a, 0x0806).size(), 2u);
	EXPECT_EQ(Stack::ArpDelete(&a->context, &a->interface, Addr("10.0.0.77")), 0); // unresolved: kept
}

} // namespace
