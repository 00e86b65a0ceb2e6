#include "Core/Util/Net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace Core::Util::Net;

namespace {

TEST(Net, IPv4Text) {
	EXPECT_EQ(IPv4StringToInt("1.2.3.4"), htonl(0x01020304));
	EXPECT_EQ(IPv4IntToString(htonl(0x01020304)), "1.2.3.4");
	for (const char* bad : {"256.1.1.1", "1.2.3", "", "1.2.3.4 ", "::1"})
		EXPECT_FALSE(IPv4StringToInt(bad)) << bad;
	EXPECT_FALSE(IPv4StringToInt(nullptr));
	EXPECT_TRUE(IsIPv4String("10.0.0.1"));
	EXPECT_FALSE(IsIPv4String("host.example"));
	EXPECT_TRUE(IsIPv6String("fe80::1"));
	EXPECT_FALSE(IsIPv6String("10.0.0.1"));
}

TEST(Net, IPv6CanonicalText) {
	const std::pair<const char*, const char*> cases[] = {
	    {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
	    {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
	    {"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
	    {"0:0:0:0:0:0:0:0", "::"},
	    {"0:0:0:0:0:0:0:1", "::1"},
	    {"1:0:0:0:0:0:0:0", "1::"},
	    {"1:2:3:4:5:6:0:0", "1:2:3:4:5:6::"},
	    {"2001:DB8:00AB::", "2001:db8:ab::"},
	    {"::ffff:102:304", "::ffff:1.2.3.4"},
	    {"64:ff9b::102:304", "64:ff9b::1.2.3.4"},
	    {"::ffff:0:102:304", "::ffff:0:1.2.3.4"},
	    {"::102:304", "::102:304"}, // the deprecated compatible form is not special
	};
	for (auto [in, out] : cases) {
		auto bytes = IPv6StringToBytes(in);
		ASSERT_TRUE(bytes) << in;
		EXPECT_EQ(IPv6BytesToString(*bytes), out) << in;
		EXPECT_EQ(IPv6StringToBytes(out), bytes) << out;
	}
	EXPECT_FALSE(IPv6StringToBytes("1::2::3"));
}

TEST(Net, NetmaskAndEtherType) {
	EXPECT_EQ(IPv4NetmaskToCIDR("255.255.255.0"), 24);
	EXPECT_EQ(IPv4NetmaskToCIDR("255.255.255.255"), 32);
	EXPECT_EQ(IPv4NetmaskToCIDR("128.0.0.0"), 1);
	EXPECT_EQ(IPv4NetmaskToCIDR("0.0.0.0"), 0);
	EXPECT_FALSE(IPv4NetmaskToCIDR("255.0.255.0"));
	EXPECT_FALSE(IPv4NetmaskToCIDR("0.0.0.255"));
	EXPECT_FALSE(IPv4NetmaskToCIDR("x"));
	EXPECT_EQ(EtherTypeToString(0x86DD), "IPv6");
	EXPECT_EQ(EtherTypeToString(0x88E8), "IEEE 802.1Q Double-Tagged VLAN");
	EXPECT_EQ(EtherTypeToString(0xCAB3), "Morvadel Ethernet Device Communication");
	EXPECT_TRUE(EtherTypeToString(0x88A8).empty());
	EXPECT_TRUE(EtherTypeToString(0x1234).empty());
}

TEST(Net, MACAddressText) {
	EXPECT_TRUE(IsMACAddressString("00:1a:2B:3c:4D:5e"));
	for (const char* bad : {"00:1a:2b:3c:4d", "00:1a:2b:3c:4d:5", "00:1z:2b:3c:4d:5e", "00-1a-2b-3c-4d-5e", "00:1a:2b:3c:4d:5e:"})
		EXPECT_FALSE(IsMACAddressString(bad)) << bad;

	EXPECT_EQ(MACAddressFromString("0:1:2:3:4:5"), (MACAddress{0, 1, 2, 3, 4, 5}));
	EXPECT_EQ(MACAddressFromString("aa::bb:cc:dd:ee:ff"), (MACAddress{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
	EXPECT_EQ(MACAddressFromString("00:1A:2b:3C:4d:0ff"), (MACAddress{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xff}));
	for (const char* bad : {"100:1:2:3:4:5", "zz:1:2:3:4:5", "1:2:3:4:5", "1:2:3:4:5:6:7", ""})
		EXPECT_FALSE(MACAddressFromString(bad)) << bad;
	EXPECT_EQ(MACAddressToString({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), "00:1a:2b:3c:4d:5e");
}

TEST(Net, RandomMACAddresses) {
	const MACAddress base{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc};
	// Every bit comes from the base, except the unicast / locally administered bits.
	EXPECT_EQ(RandomizeMACAddress(base, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), (MACAddress{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}));
	EXPECT_EQ(RandomizeMACAddress({0xff, 1, 2, 3, 4, 5}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff})[0], 0xfe);
	// Calls in quick succession (interfaces made in the same second) differ.
	const MACAddress mask{0xff, 0xff, 0xff, 0, 0, 0};
	MACAddress first = RandomizeMACAddress(base, mask), second = RandomizeMACAddress(base, mask);
	EXPECT_NE(first, second);
	for (const auto& mac : {first, second}) {
		EXPECT_EQ(mac[1], 0x34);
		EXPECT_EQ(mac[2], 0x56);
		EXPECT_EQ(mac[0], 0x12);
	}
	MACAddress random = RandomizeMACAddress(base, MACAddress{});
	EXPECT_EQ(random[0] & 0x03, 0x02);
}

} // namespace
