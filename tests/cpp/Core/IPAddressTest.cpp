#include "Core/IPAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>

using namespace Core;
using Cast = IPAddress::CastResult;

namespace {

std::vector<uint8_t> BytesOf(const IPAddressBase& a) {
	IPv6Address v6 = IPAddress(a).IPv6().second;
	return {v6.Data().begin(), v6.Data().end()};
}

TEST(IPAddress, ParsingByVersion) {
	IPAddress a;
	EXPECT_TRUE(a.ApplyString("10.0.0.1"));
	EXPECT_EQ(a.GetType(), IPVersion::IPv4);
	EXPECT_EQ(a.ToString(), "10.0.0.1");
	EXPECT_TRUE(a.ApplyString("::ffff:10.0.0.1"));
	EXPECT_EQ(a.GetType(), IPVersion::IPv6);
	EXPECT_TRUE(a.IPv6().second.IsV4Translation());
	EXPECT_FALSE(a.ApplyString("host.example"));
	EXPECT_EQ(a.ToString(), "::ffff:10.0.0.1"); // unchanged
	EXPECT_FALSE(a.ApplyString("::1", IPVersion::IPv4));
	EXPECT_FALSE(a.ApplyString("10.0.0.1", IPVersion::IPv6));
	EXPECT_FALSE(a.ApplyString("10.0.0.1", static_cast<IPVersion>(5)));
	EXPECT_FALSE(a.ApplyString(std::string_view("10.0.0.1\0x", 10))); // the whole text must be the address
	EXPECT_EQ(IPAddress("nonsense").GetType(), IPVersion::NONE);
	EXPECT_EQ(IPv4Address("nonsense"), IPv4Address::Any);
	EXPECT_EQ(IPv6Address("nonsense"), IPv6Address::Unspecified);
	a.assign("fe80::1");
	EXPECT_EQ(a.ToString(), "fe80::1");
}

TEST(IPAddress, CastsBetweenVersions) {
	IPAddress v4("192.0.2.1");
	auto [toV6, v6] = v4.IPv6();
	EXPECT_EQ(toV6, Cast::CastTranslated);
	EXPECT_EQ(v6.ToString(), "64:ff9b::192.0.2.1");
	EXPECT_EQ(BytesOf(v6), (std::vector<uint8_t>{0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0x00, 0x02, 0x01}));
	auto [back, backV4] = IPAddress(v6).IPv4();
	EXPECT_EQ(back, Cast::CastTranslated);
	EXPECT_EQ(backV4.ToString(), "192.0.2.1");
	EXPECT_EQ(IPAddress(backV4), v4);
	EXPECT_EQ(v4.IPv4().first, Cast::CastSucceeded);
	EXPECT_EQ(IPAddress("::ffff:1.2.3.4").IPv4(), std::make_pair(Cast::CastTranslated, IPv4Address("1.2.3.4")));

	auto [failed, zero] = IPAddress("2001:db8::1").IPv4();
	EXPECT_EQ(failed, Cast::CastFailure);
	EXPECT_EQ(zero, IPv4Address::Any);
	auto [emptyCast, unspecified] = IPAddress().IPv6();
	EXPECT_EQ(emptyCast, Cast::CastFailure);
	EXPECT_EQ(unspecified, IPv6Address::Unspecified);
	EXPECT_EQ(IPAddress("2001:db8::1").IPv6().first, Cast::CastSucceeded);
}

TEST(IPAddress, Ordering) {
	IPAddress empty, low("10.0.0.1"), high("200.0.0.1"), v6("::1"), v6b("::2");
	EXPECT_LT(empty.Compare(low), 0);
	EXPECT_EQ(empty.Compare(IPAddress()), 0);
	EXPECT_LT(low.Compare(high), 0);
	EXPECT_GT(high.Compare(low), 0);
	EXPECT_EQ(high.Compare(v6), INT32_MIN);
	EXPECT_EQ(v6.Compare(high), INT32_MAX);
	EXPECT_EQ(v6.Compare(v6b), -1);
	EXPECT_GT(v6.Compare(empty), 0);
	std::map<IPAddress, int> sorted{{v6, 3}, {high, 2}, {empty, 0}, {low, 1}};
	int expected = 0;
	for (const auto& [address, order] : sorted)
		EXPECT_EQ(order, expected++);
}

TEST(IPAddress, BitOperationsAndMasks) {
	EXPECT_EQ(IPAddress("192.168.1.77").And(IPAddress("255.255.255.0")), IPAddress("192.168.1.0"));
	EXPECT_EQ(IPAddress("192.168.1.77").And(IPAddress("::1")), IPAddress());
	EXPECT_EQ(IPAddress().Or(IPAddress()), IPAddress());
	EXPECT_EQ(IPAddress("10.0.0.1").Xor(IPAddress("10.0.0.3")), IPAddress("0.0.0.2"));
	EXPECT_EQ(IPAddress("255.255.255.0").Not(), IPAddress("0.0.0.255"));
	EXPECT_EQ(IPAddress("::").Not(), IPAddress("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"));
	EXPECT_EQ(IPv6Address("fe80::1:2").And(IPv6Address::MaskFromPrefix(64)), IPv6Address("fe80::"));
	EXPECT_EQ(IPv4Address("10.1.2.3").Or(IPv4Address("0.0.0.255")), IPv4Address("10.1.2.255"));

	EXPECT_EQ(IPAddress::MaskFromPrefix(24, IPVersion::IPv4).ToString(), "255.255.255.0");
	EXPECT_EQ(IPAddress::MaskFromPrefix(0, IPVersion::IPv4).ToString(), "0.0.0.0");
	EXPECT_EQ(IPAddress::MaskFromPrefix(40, IPVersion::IPv4).ToString(), "255.255.255.255");
	EXPECT_EQ(IPAddress::MaskFromPrefix(64, IPVersion::IPv6).ToString(), "ffff:ffff:ffff:ffff::");
	EXPECT_EQ(IPAddress::MaskFromPrefix(33, IPVersion::IPv6).ToString(), "ffff:ffff:8000::");
	EXPECT_EQ(IPAddress::MaskFromPrefix(0, IPVersion::IPv6).ToString(), "::");
	EXPECT_EQ(IPAddress::MaskFromPrefix(200, IPVersion::IPv6).ToString(), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
	EXPECT_EQ(IPAddress::MaskFromPrefix(8, IPVersion::NONE), IPAddress());

	EXPECT_TRUE(IPAddress("224.0.0.251").IsMulticast());
	EXPECT_FALSE(IPAddress("192.168.0.1").IsMulticast());
	EXPECT_TRUE(IPAddress("ff02::fb").IsMulticast());
	EXPECT_FALSE(IPAddress().IsMulticast());
}

TEST(IPAddress, Text) {
	EXPECT_EQ(IPAddress("192.168.0.1").ToString(13400), "192.168.0.1:13400");
	EXPECT_EQ(IPAddress("fe80::1").ToString(30490), "[fe80::1]:30490");
	EXPECT_EQ(IPAddress("192.168.0.1").ToString(IPVersion::IPv6), "");
	EXPECT_EQ(IPAddress("192.168.0.1").ToString(80, IPVersion::IPv6), "");
	EXPECT_EQ(IPAddress("192.168.0.1").ToString(IPVersion::IPv4), "192.168.0.1");
	EXPECT_EQ(IPAddress().ToString(), "");
	EXPECT_EQ(IPv4Address::Loopback.ToString(8080), "127.0.0.1:8080");
	EXPECT_EQ(IPv6Address::Loopback.ToString(1), "[::1]:1");
	EXPECT_EQ(IPAddressAndPort(IPAddress("10.0.0.1"), 7).ToString(), "10.0.0.1:7");
	EXPECT_EQ(IPAddressAndPort().ToString(), "");
}

TEST(IPAddress, ConstructionAndConstants) {
	EXPECT_EQ(IPv6Address::LinkLocalFromMACAddress({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}).ToString(), "fe80::211:22ff:fe33:4455");
	EXPECT_EQ(IPv4Address::FromHost(0x7F000001), IPv4Address::Loopback);
	EXPECT_EQ(IPv4Address::Loopback.UIntHost(), 0x7F000001u);
	EXPECT_EQ(IPv4Address::Loopback.UInt(), htonl(0x7F000001));
	EXPECT_EQ(IPv4Address(htonl(0x0A000001)).ToString(), "10.0.0.1");
	EXPECT_EQ(IPv4Address::Broadcast.ToString(), "255.255.255.255");

	const uint8_t four[] = {10, 1, 2, 3};
	EXPECT_EQ(IPAddress(IPAddressBase(IPVersion::IPv4, four, 4)), IPAddress("10.1.2.3"));
	IPv4Address cleared("10.1.2.3");
	cleared.Clear();
	EXPECT_EQ(cleared, IPv4Address("0.0.0.0"));
	EXPECT_EQ(cleared, IPv4Address::Any);
	IPAddress reset("fe80::1");
	reset.Clear(IPVersion::IPv4);
	EXPECT_EQ(reset, IPAddress("0.0.0.0"));
	EXPECT_EQ(IPAddress(IPVersion::IPv6), IPAddress("::"));

	const uint8_t two[] = {0xab, 0xcd};
	EXPECT_EQ(IPv6Address(two, 2).ToString(), "::abcd");
	uint8_t seventeen[17] = {};
	EXPECT_THROW(IPv6Address(seventeen, 17), std::invalid_argument);
	// The IPv4 text of an address whose version becomes IPv6 is its translated form.
	IPAddress promoted("1.2.3.4");
	promoted.AssignVersion(IPVersion::IPv6);
	EXPECT_EQ(promoted.ToString(), "64:ff9b::1.2.3.4");

	IPv6Address parts("2001:db8::1");
	auto [msb, lsb] = parts.MsbLsb();
	EXPECT_EQ(IPv6Address(msb, lsb), parts);
	EXPECT_TRUE(IPv6Address("::").IsUnspecified());
	EXPECT_TRUE(IPv6Address("::1").IsLoopback());
	EXPECT_TRUE(IPv6Address::RawIsV4Translation(IPv6Address::MappedPrefix.Data().data()));
	EXPECT_TRUE(IPv6Address::TranslatedPrefix.IsV4Translation());
	EXPECT_EQ(IPv6Address::MappedPrefix, IPv6Address("::ffff:0:0"));
	EXPECT_EQ(IPv6Address::TranslatedPrefix, IPv6Address("::ffff:0:0:0"));
	EXPECT_EQ(IPv6Address::WellKnownPrefix, IPv6Address("64:ff9b::"));
	EXPECT_FALSE(IPv6Address("2001:db8::").IsV4Translation());
	EXPECT_EQ(IPv4Address("1.2.3.4").Data()[0], 1);

	EXPECT_NE(IPAddressAndPort(IPAddress("10.0.0.1"), 1), IPAddressAndPort(IPAddress("10.0.0.1"), 2));
	EXPECT_EQ(IPAddressAndPort(IPAddress("10.0.0.1"), 1), IPAddressAndPort(IPAddress("10.0.0.1"), 1));
}

} // namespace
