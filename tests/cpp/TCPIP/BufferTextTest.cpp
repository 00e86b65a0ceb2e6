// Net buffers, the Internet checksum, address text and the interface list.

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

using namespace tcpiptest;

namespace {

class Buffers : public ::testing::Test {
protected:
	Wire wire;
	HostState* host = wire.AddHost("02:00:00:00:00:01", nullptr);
	Stack* c = &host->context;
	void SetUp() override { Stack::Lock(c); }
	void TearDown() override { Stack::Unlock(c); }

	Stack::NetBuffer* Split(const std::vector<uint8_t>& bytes, size_t at) {
		Stack::NetBuffer* a = Stack::NetBufferFromData(c, bytes.data(), at, false);
		Stack::NetBuffer* b = Stack::NetBufferFromData(c, bytes.data() + at, bytes.size() - at, false);
		return Stack::NetBufferConcat(a, b);
	}
	std::vector<uint8_t> Bytes(const Stack::NetBuffer* chain) {
		std::vector<uint8_t> out(chain != nullptr ? chain->total : 0);
		Stack::NetBufferCopyOut(chain, 0, -1, out.data());
		return out;
	}
};

TEST_F(Buffers, ChecksumOfAnIPv4HeaderInOneSegmentAndSplitAtEveryBoundary) {
	const auto header = Hex("45000073000040004011b861c0a80001c0a800c7");
	EXPECT_EQ(Stack::Checksum(header.data(), header.size()), 0);
	auto zeroed = header;
	zeroed[10] = zeroed[11] = 0;
	const uint16_t sum = Stack::Checksum(zeroed.data(), zeroed.size());
	EXPECT_EQ(Be16(reinterpret_cast<const uint8_t*>(&sum)), 0xb861);
	for (size_t at = 1; at < zeroed.size(); ++at) {
		Stack::NetBuffer* chain = Split(zeroed, at);
		EXPECT_EQ(Stack::ChecksumChain(chain, chain->total), sum) << at;
		Stack::NetBufferFree(c, chain);
	}
	// Longer than the 32-byte blocks of the fast path, odd length, split at odd offsets.
	std::vector<uint8_t> big(1501);
	for (size_t i = 0; i < big.size(); ++i)
		big[i] = static_cast<uint8_t>(i * 7 + 3);
	uint32_t plain = 0;
	for (size_t i = 0; i < big.size(); i += 2)
		plain += (big[i] << 8) | (i + 1 < big.size() ? big[i + 1] : 0);
	while (plain >> 16)
		plain = (plain & 0xFFFF) + (plain >> 16);
	const uint16_t expected = static_cast<uint16_t>(~plain);
	for (size_t at : {1u, 33u, 777u}) {
		Stack::NetBuffer* chain = Split(big, at);
		const uint16_t got = Stack::ChecksumChain(chain, chain->total);
		EXPECT_EQ(Be16(reinterpret_cast<const uint8_t*>(&got)), expected) << at;
		Stack::NetBufferFree(c, chain);
	}
}

TEST_F(Buffers, CopySharesBlocksTrimCutAndPullup) {
	std::vector<uint8_t> bytes(100);
	for (size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = static_cast<uint8_t>(i);
	Stack::NetBuffer* chain = Split(bytes, 37);
	chain->flags = 0;
	Stack::NetBuffer* copy = Stack::NetBufferCopy(c, chain, 0, -1, false);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(*chain->block, 2u);
	EXPECT_EQ(*chain->next->block, 2u);
	EXPECT_EQ(Stack::NetBufferCopy(c, chain, 50, 51, false), nullptr);
	Stack::NetBufferFree(c, copy);
	EXPECT_EQ(*chain->block, 1u);
	EXPECT_EQ(Bytes(chain), bytes);

	EXPECT_EQ(Stack::NetBufferPullup(c, &chain, 101), 0); // shorter: nothing done
	EXPECT_EQ(chain->length, 37u);
	ASSERT_EQ(Stack::NetBufferPullup(c, &chain, 60), 0);
	EXPECT_EQ(chain->length, 60u);
	EXPECT_EQ(Bytes(chain), bytes);

	ASSERT_NE(Stack::NetBufferCut(c, &chain, 10, 55), nullptr);
	std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + 10);
	expected.insert(expected.end(), bytes.begin() + 65, bytes.end());
	EXPECT_EQ(Bytes(chain), expected);

	Stack::NetBufferTrim(c, &chain, 1000); // beyond the total: nothing
	EXPECT_EQ(chain->total, expected.size());
	Stack::NetBufferTrim(c, &chain, -5);
	Stack::NetBufferTrim(c, &chain, 3);
	EXPECT_EQ(Bytes(chain), std::vector<uint8_t>(expected.begin() + 3, expected.end() - 5));
	Stack::NetBufferTrim(c, &chain, static_cast<int64_t>(chain->total));
	EXPECT_EQ(chain, nullptr);

	Stack::NetBuffer* plain = Stack::NetBufferFromData(c, bytes.data(), 4, false);
	Stack::NetBuffer* broadcast = Stack::NetBufferFromData(c, bytes.data(), 4, false);
	broadcast->flags = Stack::LinkBroadcast;
	plain = Stack::NetBufferConcat(plain, broadcast);
	EXPECT_EQ(plain->flags, Stack::LinkBroadcast);
	EXPECT_EQ(plain->total, 8u);
	Stack::NetBufferFree(c, plain);
}

TEST(AddressText, ParsingAndPrinting) {
	uint8_t mac[6];
	EXPECT_EQ(Stack::MacFromText("00:1a:2B:3c:4D:5e", mac), 0);
	EXPECT_EQ(ToHex({mac, mac + 6}), "001a2b3c4d5e");
	EXPECT_EQ(Stack::MacFromText("00:1a:2B:3c:4D:5e and more", mac), 0);
	EXPECT_EQ(Stack::MacFromText("00:1a:2B:3c:4D", mac), -1);
	EXPECT_EQ(Stack::MacFromText("00:1a:2B:3c:4D:5e:01", mac), -1);
	char text[64];
	EXPECT_STREQ(Stack::MacToText(mac, text), "00:1A:2B:3C:4D:5E");

	uint8_t v4[4];
	for (const char* bad : {"192.168.001.1", "1.2.3", "256.1.1.1", "1..2.3", "1.2.3.4.", ""})
		EXPECT_EQ(Stack::Ip4FromText(bad, v4), -1) << bad;
	EXPECT_EQ(Stack::Ip4FromText("0.0.0.0", v4), 0);

	struct Case {
		const char* in;
		const char* out; // null: parse fails
	};
	for (const Case& k : {Case{"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"}, Case{"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
	                      Case{"::", "::"}, Case{"1::", "1::"}, Case{"::1", "::1"}, Case{"fe80::1%3", "fe80::1"},
	                      Case{"1:2:3:4:5:6:7::8", nullptr}, Case{"12345::", nullptr}, Case{"::ffff:1.2.3.4", nullptr},
	                      Case{":1::", nullptr}, Case{"1:2", nullptr}, Case{"%1", nullptr}}) {
		uint8_t v6[16];
		const int r = Stack::Ip6FromText(k.in, v6);
		if (k.out == nullptr) {
			EXPECT_EQ(r, -1) << k.in;
			continue;
		}
		ASSERT_EQ(r, 0) << k.in;
		EXPECT_STREQ(Stack::AddressToText(Stack::FamilyIPv6, v6, text, sizeof text), k.out);
	}
	uint8_t wide[16];
	ASSERT_EQ(Stack::Ip6FromText("1111:2222:3333:4444:5555:6666:7777:8888", wide), 0);
	EXPECT_EQ(Stack::AddressToText(Stack::FamilyIPv6, wide, text, 39), nullptr);
	EXPECT_NE(Stack::AddressToText(Stack::FamilyIPv6, wide, text, 40), nullptr);

	Stack::SocketAddress address;
	ASSERT_EQ(Stack::SocketAddressFromText("fe80::1%7", &address), 0);
	EXPECT_EQ(address.family, Stack::FamilyIPv6);
	EXPECT_EQ(address.scopeId, 7u);

	Stack::Ip4MulticastMac(Addr("239.129.2.3"), mac);
	EXPECT_EQ(ToHex({mac, mac + 6}), "01005e010203");
}

TEST(Interfaces, ScopeIdsAddressesAndIdentifiers) {
	Wire wire;
	HostState* h = wire.AddHost("00:11:22:33:44:55", nullptr);
	Stack* c = &h->context;
	Stack::EthernetDriverRecord drivers[3] = {};
	Stack::Interface extra[3] = {};
	for (int i = 0; i < 3; ++i) {
		drivers[i].ownerData = h;
		extra[i].mtu = 1500;
		extra[i].driverData = &drivers[i];
		extra[i].type = &Wire::ethernet;
		ASSERT_EQ(Stack::InterfaceAdd(c, &extra[i], nullptr, 0), 0);
	}
	EXPECT_EQ(Stack::InterfaceAdd(c, &extra[1], nullptr, 0), -1);
	EXPECT_EQ(h->interface.scopeId, 1u);
	EXPECT_EQ(extra[0].scopeId, 2u);
	EXPECT_EQ(extra[1].scopeId, 3u);
	Stack::InterfaceRemove(c, &extra[0]);
	ASSERT_EQ(Stack::InterfaceAdd(c, &extra[0], nullptr, 0), 0);
	EXPECT_EQ(extra[0].scopeId, 2u);
	EXPECT_EQ(Stack::GetDefaultInterface(c), &h->interface);

	Stack::InterfaceSetIPv4Address(c, &h->interface, Addr("192.168.1.10"), 0);
	EXPECT_EQ(h->interface.subnetMask, Addr("255.255.255.0"));
	EXPECT_EQ(h->interface.subnetBroadcast, Addr("192.168.1.255"));
	Stack::InterfaceSetIPv4Address(c, &h->interface, Addr("10.1.2.3"), 0);
	EXPECT_EQ(h->interface.subnetMask, Addr("255.255.255.0"));
	EXPECT_EQ(h->interface.classfulMask, Addr("255.0.0.0"));

	const uint8_t zero[16] = {};
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(c, &h->interface, zero, 1), 0);
	uint8_t address[16];
	ASSERT_EQ(Stack::InterfaceGetIPv6Address(c, &h->interface, 0, address, nullptr, nullptr), 1);
	char text[64];
	EXPECT_STREQ(Stack::AddressToText(Stack::FamilyIPv6, address, text, sizeof text), "fe80::211:22ff:fe33:4455");
	EXPECT_EQ(Stack::InterfaceAddIPv6Address(c, &h->interface, zero, 1), 0); // already held
	for (uint8_t i = 1; i <= 4; ++i) {
		uint8_t a[16] = {0x20, 0x01, 0x0d, 0xb8};
		a[15] = i;
		EXPECT_EQ(Stack::InterfaceAddIPv6Address(c, &h->interface, a, 0), 0);
	}
	uint8_t sixth[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
	EXPECT_EQ(Stack::InterfaceAddIPv6Address(c, &h->interface, sixth, 0), -1);
}

TEST(Interfaces, FiniteIPv6LifetimesExpireByElapsedTimeAcrossTheClockWrap) {
	Wire wire;
	wire.clock = 0xFFFFFFFFu - 5000; // the clock wraps 5 s after the address is made
	HostState* h = wire.AddHost("00:11:22:33:44:55", nullptr);
	Stack* c = &h->context;
	uint8_t a[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
	ASSERT_EQ(Stack::InterfaceAddIPv6AddressWith(c, &h->interface, a, 0, 64, 60), 0);
	wire.clock += 59000;
	Stack::Lock(c);
	Stack::InterfaceAgeIPv6Addresses(c, &h->interface);
	Stack::Unlock(c);
	EXPECT_EQ(Stack::InterfaceGetIPv6Address(c, &h->interface, 0, nullptr, nullptr, nullptr), 1);
	wire.clock += 2000;
	Stack::Lock(c);
	Stack::InterfaceAgeIPv6Addresses(c, &h->interface);
	Stack::Unlock(c);
	EXPECT_EQ(Stack::InterfaceGetIPv6Address(c, &h->interface, 0, nullptr, nullptr, nullptr), 0);
}

} // namespace

namespace {

// A PHY answering at MII address 5 only, with reset and auto-negotiation completing at once.
struct FakePhy {
	static inline uint16_t control = 0;
	static inline int reads = 0;
	static Stack::EthernetDriverRecord* Driver(Stack::Interface* i) { return static_cast<Stack::EthernetDriverRecord*>(i->driverData); }
	static int Read(Stack::Interface* i, uint32_t reg, uint16_t* value) {
		++reads;
		if (Driver(i)->phyAddress != 5) {
			*value = 0xFFFF;
			return 0;
		}
		*value = reg == 0 ? control : reg == 1 ? 0x0024 : 0x0141;
		return 0;
	}
	static int Write(Stack::Interface*, uint32_t reg, uint16_t value) {
		if (reg == 0)
			control = static_cast<uint16_t>(value & ~0x8000u);
		return 0;
	}
};

TEST(Phy, ScanFindsTheAnsweringAddressInitSetsAutoNegotiation) {
	Wire wire;
	HostState* h = wire.AddHost("02:00:00:00:00:01", nullptr);
	static constexpr Stack::PhyAccess access{FakePhy::Read, FakePhy::Write};
	Stack::InterfaceType withPhy = Wire::ethernet;
	withPhy.phyAccess = &access;
	Stack::EthernetDriverRecord driver{};
	driver.ownerData = h;
	Stack::Interface second{};
	second.mtu = 1500;
	second.driverData = &driver;
	second.type = &withPhy;
	ASSERT_EQ(Stack::InterfaceAdd(&h->context, &second, nullptr, 0), 0);
	Stack::PhyScan(&h->context, &second, 1);
	EXPECT_EQ(Stack::PhyGetAddress(&h->context, &second), 5);
	FakePhy::control = 0x0400; // isolated
	EXPECT_EQ(Stack::PhyInit(&h->context, &second), 0);
	EXPECT_EQ(FakePhy::control, 0x1200);
	EXPECT_EQ(Stack::PhyLinkStatus(&h->context, &second), 1);
	// Without PHY access: -1, and the stored link flag.
	uint16_t value;
	EXPECT_EQ(Stack::PhyRead(&h->context, &h->interface, 0, &value), -1);
	EXPECT_EQ(Stack::PhyInit(&h->context, &h->interface), -1);
	EXPECT_EQ(Stack::PhySetAddress(&h->context, &h->interface, 3), -1);
	Stack::PhyScan(&h->context, &second, 6); // none answers above 5: the start is restored
	EXPECT_EQ(Stack::PhyGetAddress(&h->context, &second), 6);
}

TEST(EthernetType, AddressZeroEmitsOneHeaderOnlyChangeFrameAndShortFramesAreDropped) {
	Wire wire;
	HostState* h = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	wire.log.clear();
	Stack::InterfaceSetIPv4Address(&h->context, &h->interface, 0, 0);
	ASSERT_EQ(wire.log.size(), 1u);
	EXPECT_EQ(ToHex(wire.log[0].bytes), "020000000001020000000001ffff");
	// 14 bytes: dropped; a frame from our own MAC: dropped. Neither reaches ARP.
	Wire::Input(h, Hex("ffffffffffff0200000000090806"));
	auto own = Hex("ffffffffffff 020000000001 0806 0001080006040001 020000000001 0a000001 000000000000 0a000001");
	Wire::Input(h, own);
	EXPECT_EQ(Stack::InterfaceGetAddressConflict(&h->context, &h->interface), 0u);
}

} // namespace

namespace {

int linkPolls = 0;
int linkState = 0;
int LinkStatus(Stack*, Stack::Interface*) {
	++linkPolls;
	return linkState;
}

TEST(Interfaces, LinkStateIsPolledAtMostEvery200MsAndComingUpAnnouncesTheAddress) {
	Wire wire;
	HostState* h = wire.AddHost("02:00:00:00:00:01", nullptr);
	Stack::InterfaceType withLink = Wire::ethernet;
	withLink.getLinkStatus = LinkStatus;
	Stack::EthernetDriverRecord driver{};
	driver.ownerData = h;
	driver.frameOutput = Wire::Output;
	Stack::Interface second{};
	second.mtu = 1500;
	second.driverData = &driver;
	second.type = &withLink;
	ASSERT_EQ(Stack::InterfaceAdd(&h->context, &second, nullptr, 0), 0);
	Stack::InterfaceSetIPv4Address(&h->context, &second, Addr("10.0.0.5"), Addr("255.255.255.0"));
	EXPECT_EQ(Stack::InterfaceIsConnected(&h->context, &second), 0);
	EXPECT_EQ(linkPolls, 1);
	linkState = 1;
	wire.clock += 199;
	EXPECT_EQ(Stack::InterfaceIsConnected(&h->context, &second), 0);
	EXPECT_EQ(linkPolls, 1);
	wire.log.clear();
	wire.clock += 1;
	EXPECT_EQ(Stack::InterfaceIsConnected(&h->context, &second), 1);
	EXPECT_EQ(linkPolls, 2);
	ASSERT_EQ(wire.FramesFrom(h, 0x0806).size(), 1u); // the announcement on link up
	EXPECT_EQ(Stack::InterfaceIsConnected(&h->context, &h->interface), 1); // no link entry: up
}

TEST(StackContext, SocketCallsOnAReleasedContextFailWithBadHandle) {
	Wire wire;
	HostState* h = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	Stack::SocketHandle s = UdpSocket(h, 7);
	Stack::Release(&h->context);
	char buffer[4];
	EXPECT_EQ(Stack::SocketReceive(&h->context, s, buffer, 4, 0), -1);
	EXPECT_EQ(Stack::LastError(&h->context), Stack::BadHandle);
	EXPECT_EQ(Stack::SocketOpen(&h->context, 1, 2, 0), nullptr);
	EXPECT_EQ(Stack::LastError(&h->context), Stack::NotInitialised);
}

} // namespace
