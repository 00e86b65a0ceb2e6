// IPv6 input and output, extension headers, reassembly, ICMPv6 and neighbour discovery, over
// the kit's wire with its virtual clock.

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

using namespace tcpiptest;

namespace {

std::vector<uint8_t> Echo6(uint16_t id, size_t size, const std::vector<uint8_t>& src, const std::vector<uint8_t>& dst) {
	std::vector<uint8_t> m(8 + size);
	m[0] = 128;
	m[4] = static_cast<uint8_t>(id >> 8);
	m[5] = static_cast<uint8_t>(id);
	for (size_t i = 0; i < size; ++i)
		m[8 + i] = static_cast<uint8_t>(i * 7);
	Icmp6Checksum(m, src, dst);
	return m;
}

// An Ethernet frame carrying an IPv6 packet: fixed header, then `rest` (extension headers and
// payload) whose first header is `nextHeader`; to a group's MAC or, for a unicast destination,
// to `toMac` (default: the fixture's host A).
std::vector<uint8_t> Ip6Frame(const uint8_t* srcMac, const std::vector<uint8_t>& src, const std::vector<uint8_t>& dst, uint8_t nextHeader,
                              const std::vector<uint8_t>& rest, uint8_t hopLimit = 64, const uint8_t* toMac = nullptr) {
	static constexpr uint8_t hostA[6] = {2, 0, 0, 0, 0, 1};
	uint8_t dstMac[6] = {0x33, 0x33, dst[12], dst[13], dst[14], dst[15]};
	if (dst[0] != 0xFF)
		std::memcpy(dstMac, toMac != nullptr ? toMac : hostA, 6);
	std::vector<uint8_t> f(dstMac, dstMac + 6);
	f.insert(f.end(), srcMac, srcMac + 6);
	f.push_back(0x86);
	f.push_back(0xDD);
	std::vector<uint8_t> h(8);
	h[0] = 0x60;
	h[4] = static_cast<uint8_t>(rest.size() >> 8);
	h[5] = static_cast<uint8_t>(rest.size());
	h[6] = nextHeader;
	h[7] = hopLimit;
	f.insert(f.end(), h.begin(), h.end());
	f.insert(f.end(), src.begin(), src.end());
	f.insert(f.end(), dst.begin(), dst.end());
	f.insert(f.end(), rest.begin(), rest.end());
	return f;
}

// The IPv6 packets a host sent (frames from the IPv6 header on).
std::vector<std::vector<uint8_t>> Packets(const Wire& wire, const HostState* h) {
	std::vector<std::vector<uint8_t>> out;
	for (const Frame& f : wire.FramesFrom(h, 0x86DD))
		out.emplace_back(f.bytes.begin() + 14, f.bytes.end());
	return out;
}

// ICMPv6 messages (type at [0]) a host sent, each from its ICMPv6 header on.
std::vector<std::vector<uint8_t>> Icmp6From(const Wire& wire, const HostState* h, uint8_t type) {
	std::vector<std::vector<uint8_t>> out;
	for (const auto& p : Packets(wire, h))
		if (p[6] == 58 && p.size() > 40 && p[40] == type)
			out.emplace_back(p.begin() + 40, p.end());
	return out;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t length) {
	return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + length)};
}

uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

class IPv6 : public ::testing::Test {
protected:
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", nullptr);
	HostState* b = wire.AddHost("02:00:00:00:00:02", nullptr);
	std::vector<uint8_t> aLink = V6("fe80::ff:fe00:1");
	std::vector<uint8_t> bLink = V6("fe80::ff:fe00:2");

	void SetUp() override {
		const uint8_t zero[16] = {};
		ASSERT_EQ(Stack::InterfaceAddIPv6Address(&a->context, &a->interface, zero, 1), 0);
		ASSERT_EQ(Stack::InterfaceAddIPv6Address(&b->context, &b->interface, zero, 1), 0);
		wire.Advance(1100);
		wire.log.clear();
	}
	static uint32_t State(HostState* h, uint32_t n) {
		uint32_t state = 0;
		Stack::InterfaceGetIPv6Address(&h->context, &h->interface, n, nullptr, &state, nullptr);
		return state;
	}
	// Sends `payload` from `h` with next header `nextHeader` to `to`, as a transport would.
	static int Send(HostState* h, const std::vector<uint8_t>& to, uint8_t nextHeader, const std::vector<uint8_t>& payload) {
		Stack::Lock(&h->context);
		Stack::SectionEnter(&h->context);
		const int result = Stack::Ip6Output(&h->context, nullptr, nullptr, to.data(), nextHeader, 0,
		                                    Stack::NetBufferFromData(&h->context, payload.data(), payload.size(), true), nullptr);
		Stack::SectionLeave(&h->context);
		Stack::Unlock(&h->context);
		return result;
	}
};

TEST(IPv6Addresses, InterfaceIdentifierSolicitedNodeAndSelection) {
	Wire wire;
	HostState* h = wire.AddHost("00:11:22:33:44:55", nullptr);
	Stack* c = &h->context;
	EXPECT_EQ(Stack::Ip6SelectSource(c, nullptr, V6("2001:db8::99").data(), nullptr), nullptr);
	const uint8_t zero[16] = {};
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(c, &h->interface, zero, 1), 0);
	uint8_t address[16], group[16], mac[6];
	ASSERT_EQ(Stack::InterfaceGetIPv6Address(c, &h->interface, 0, address, nullptr, nullptr), 1);
	EXPECT_EQ(std::vector<uint8_t>(address, address + 16), V6("fe80::211:22ff:fe33:4455"));
	Stack::Ip6SolicitedNode(address, group);
	EXPECT_EQ(std::vector<uint8_t>(group, group + 16), V6("ff02::1:ff33:4455"));
	Stack::Ip6MulticastMac(group, mac);
	EXPECT_EQ(ToHex({mac, mac + 6}), "3333ff334455");

	Stack::InterfaceRemoveIPv6Address(c, &h->interface, address);
	const struct {
		std::vector<const char*> addresses;
		const char* destination;
		const char* selected;
	} cases[] = {
	    {{"fe80::1", "2001:db8::1"}, "2001:db8::99", "2001:db8::1"},
	    {{"fe80::1", "2001:db8::1"}, "fe80::99", "fe80::1"},
	    {{"fe80::1", "2001:db8::1"}, "ff02::1", "fe80::1"},
	    {{"2001:db8:1::1", "2001:db8:2::1"}, "2001:db8:2::5", "2001:db8:2::1"},
	    {{"2001:db8:2::1", "2001:db8:1::1"}, "2001:db8:2::5", "2001:db8:2::1"},
	    {{"2001:db8::1", "fe80::1"}, "2001:db8::1", "2001:db8::1"},
	};
	for (const auto& test : cases) {
		for (const char* text : test.addresses)
			ASSERT_EQ(Stack::InterfaceAddIPv6Address(c, &h->interface, V6(text).data(), 0), 0);
		const auto* selected = Stack::Ip6SelectSource(c, nullptr, V6(test.destination).data(), nullptr);
		ASSERT_NE(selected, nullptr);
		EXPECT_EQ(std::vector<uint8_t>(selected->address, selected->address + 16), V6(test.selected)) << test.destination;
		for (const char* text : test.addresses)
			Stack::InterfaceRemoveIPv6Address(c, &h->interface, V6(text).data());
	}
	EXPECT_EQ(Stack::Ip6CommonPrefixLength(V6("8000::").data(), V6("::").data()), 0u);
	EXPECT_EQ(Stack::Ip6CommonPrefixLength(V6("2001:db8::1").data(), V6("2001:db8::1").data()), 128u);
	EXPECT_EQ(Stack::Ip6PrefixMatch(V6("2001:db8::1").data(), V6("2001:db8::1").data(), 129), 0);
	EXPECT_EQ(Stack::Ip6PrefixMatch(V6("2001:db8::1").data(), V6("8000::").data(), 0), 1);
	EXPECT_EQ(Stack::Ip6PrefixMatch(V6("2001:db8::1").data(), V6("2001:dbf::").data(), 29), 1);
	EXPECT_EQ(Stack::Ip6PrefixMatch(V6("2001:db8::1").data(), V6("2001:dbf::").data(), 30), 0);
}

TEST_F(IPv6, EchoToAGroupIsAnsweredFromAUnicastAddressAfterResolution) {
	const auto group = V6("ff02::1");
	Wire::Input(a, Ip6Frame(b->mac, bLink, group, 58, Echo6(7, 100, bLink, group)));
	wire.Pump();
	const auto solicitations = Icmp6From(wire, a, 135);
	ASSERT_EQ(solicitations.size(), 1u);
	EXPECT_EQ(std::vector<uint8_t>(solicitations[0].begin() + 8, solicitations[0].begin() + 24), bLink);
	ASSERT_EQ(Icmp6From(wire, b, 136).size(), 1u);
	const auto packets = Packets(wire, a);
	const auto& reply = packets.back();
	ASSERT_EQ(reply[40], 129);
	EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 8, reply.begin() + 24), aLink);
	EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 24, reply.begin() + 40), bLink);
	EXPECT_EQ(reply.size(), 40u + 108u);
	EXPECT_EQ(Stack::NeighbourFind(&a->interface, bLink.data())->state, Stack::NeighbourReachable);
}

// Each case: what follows the fixed header, its first next header, the destination, and the
// expected parameter problem (code, pointer), or none.
TEST_F(IPv6, ExtensionHeadersAreWalkedWithinBoundsAndAnsweredAsRfc8200Asks) {
	const struct {
		const char* name;
		uint8_t nextHeader;
		std::vector<uint8_t> rest;
		const char* destination;
		int code; // -1: no error
		uint32_t pointer;
	} cases[] = {
	    {"hop-by-hop behind destination options", 60, Hex("0000 0104 00000000 3b00 01040000 0000"), "fe80::ff:fe00:1", 1, 40},
	    {"unknown next header", 200, Hex("00000000 00000000"), "fe80::ff:fe00:1", 1, 6},
	    {"option 0xC5 to a group", 60, Hex("3b00 c500 01020000"), "ff02::1", -1, 0},
	    {"option 0x85 to a group", 60, Hex("3b00 8500 01020000"), "ff02::1", 2, 42},
	    {"routing with segments left", 43, Hex("3b00 0002 00000000"), "fe80::ff:fe00:1", 0, 42},
	    {"fragment of 100 bytes with more", 44, Concat(Hex("3b00 0001 00000001"), std::vector<uint8_t>(100)), "fe80::ff:fe00:1", 0, 4},
	    {"options running past the packet", 60, Hex("3b05 01020000"), "fe80::ff:fe00:1", -1, 0},
	    {"option running past its header", 60, Hex("3b00 01080000 0000"), "fe80::ff:fe00:1", -1, 0},
	    {"no next header", 59, Hex(""), "fe80::ff:fe00:1", -1, 0},
	};
	// Resolve B first, so the only frames are the answers.
	Wire::Input(a, Ip6Frame(b->mac, bLink, V6("ff02::1"), 58, Echo6(1, 0, bLink, V6("ff02::1"))));
	wire.Pump();
	for (const auto& test : cases) {
		wire.log.clear();
		Wire::Input(a, Ip6Frame(b->mac, bLink, V6(test.destination), test.nextHeader, test.rest));
		wire.Pump();
		const auto errors = Icmp6From(wire, a, 4);
		if (test.code < 0) {
			EXPECT_TRUE(Packets(wire, a).empty()) << test.name;
			continue;
		}
		ASSERT_EQ(errors.size(), 1u) << test.name;
		EXPECT_EQ(errors[0][1], test.code) << test.name;
		EXPECT_EQ(Be32(errors[0].data() + 4), test.pointer) << test.name;
		// The quoted packet follows: its fixed header names B and A.
		EXPECT_EQ(std::vector<uint8_t>(errors[0].begin() + 16, errors[0].begin() + 32), bLink) << test.name;
	}
}

TEST_F(IPv6, FragmentsLeaveAtTheRightSizesAndReassemble) {
	ASSERT_EQ(Send(a, bLink, 58, Echo6(9, 2992, aLink, bLink)), 0);
	wire.Pump();
	std::vector<std::pair<uint32_t, uint32_t>> sent; // (offset, length)
	for (const auto& p : Packets(wire, a))
		if (p[6] == 44)
			sent.emplace_back(Be16(p.data() + 42) & 0xFFF8u, Be16(p.data() + 4) - 8u);
	EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1448}, {1448, 1448}, {2896, 104}}));
	// B reassembled the request: its reply comes back in fragments of the same sizes.
	size_t replyFragments = 0;
	for (const auto& p : Packets(wire, b))
		if (p[6] == 44)
			++replyFragments;
	EXPECT_EQ(replyFragments, 3u);
}

TEST_F(IPv6, OverlappingFragmentsDeliverNothingAndALoneFirstFragmentTimesOut) {
	Wire::Input(a, Ip6Frame(b->mac, bLink, V6("ff02::1"), 58, Echo6(1, 0, bLink, V6("ff02::1"))));
	wire.Pump();
	const auto echo = Echo6(3, 200, bLink, aLink);
	auto fragment = [&](uint32_t id, uint32_t offset, uint32_t length, bool more) {
		std::vector<uint8_t> f = {58, 0, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>((offset & 0xF8) | (more ? 1 : 0)), 0, 0, 0, static_cast<uint8_t>(id)};
		f.insert(f.end(), echo.begin() + offset, echo.begin() + offset + length);
		return Ip6Frame(b->mac, bLink, aLink, 44, f);
	};
	uint32_t id = 10;
	for (const auto& order : {std::vector<std::tuple<uint32_t, uint32_t, bool>>{{0, 112, true}, {104, 104, false}},
	                          std::vector<std::tuple<uint32_t, uint32_t, bool>>{{104, 104, false}, {0, 112, true}},
	                          std::vector<std::tuple<uint32_t, uint32_t, bool>>{{0, 104, true}, {0, 104, true}}}) {
		wire.log.clear();
		++id;
		for (const auto& [offset, length, more] : order)
			Wire::Input(a, fragment(id, offset, length, more));
		wire.Pump();
		EXPECT_TRUE(Icmp6From(wire, a, 129).empty());
	}
	EXPECT_EQ(a->context.ip6ReassemblyCount, 0u);
	// Whole and in order, the same fragments are answered.
	wire.log.clear();
	Wire::Input(a, fragment(50, 0, 104, true));
	Wire::Input(a, fragment(50, 104, 104, false));
	wire.Pump();
	EXPECT_EQ(Icmp6From(wire, a, 129).size(), 1u);
	// A lone first fragment: time exceeded code 1 after 60 s, quoting it.
	wire.log.clear();
	Wire::Input(a, fragment(60, 0, 104, true));
	wire.Advance(59000, 500);
	EXPECT_TRUE(Icmp6From(wire, a, 3).empty());
	wire.Advance(1500, 500);
	const auto exceeded = Icmp6From(wire, a, 3);
	ASSERT_EQ(exceeded.size(), 1u);
	EXPECT_EQ(exceeded[0][1], 1);
	EXPECT_EQ(exceeded[0][8 + 6], 44);
	EXPECT_EQ(a->context.ip6ReassemblyCount, 0u);
}

TEST_F(IPv6, ErrorsQuoteAtMost1232BytesAndPacketTooBigLowersThePathMtu) {
	Wire::Input(a, Ip6Frame(b->mac, bLink, V6("ff02::1"), 58, Echo6(1, 0, bLink, V6("ff02::1"))));
	wire.Pump();
	wire.log.clear();
	Wire::Input(a, Ip6Frame(b->mac, bLink, aLink, 200, std::vector<uint8_t>(1460)));
	wire.Pump();
	const auto errors = Icmp6From(wire, a, 4);
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0].size(), 8u + 1232u);
	// Packet too big with MTU 1300 quoting a packet A sent.
	std::vector<uint8_t> quoted = Packets(wire, a).back();
	quoted.resize(48);
	std::vector<uint8_t> m = Concat(Hex("02000000 00000514"), quoted);
	Icmp6Checksum(m, bLink, aLink);
	Wire::Input(a, Ip6Frame(b->mac, bLink, aLink, 58, m));
	wire.Pump();
	EXPECT_EQ(Stack::Ip6Mtu(&a->interface), 1300u);
}

TEST_F(IPv6, DuplicateAddressDetection) {
	const auto global = V6("2001:db8::1");
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(&a->context, &a->interface, global.data(), 0), 0);
	EXPECT_EQ(State(a, 1), 1u);
	const auto dad = Icmp6From(wire, a, 135);
	ASSERT_EQ(dad.size(), 1u);
	for (const auto& p : Packets(wire, a)) {
		if (p[6] == 58 && p[40] == 135) {
			EXPECT_EQ(Slice(p, 8, 16), std::vector<uint8_t>(16)) << "duplicate address detection solicits from ::";
		}
	}
	wire.Advance(900);
	EXPECT_EQ(State(a, 1), 1u);
	wire.Advance(200);
	EXPECT_EQ(State(a, 1), 2u);

	// A solicitation from :: for a tentative address removes it; for the link-local one it also
	// disables IPv6 on the interface.
	const auto other = V6("2001:db8::2");
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(&a->context, &a->interface, other.data(), 0), 0);
	uint8_t group[16];
	Stack::Ip6SolicitedNode(other.data(), group);
	const std::vector<uint8_t> unspecified(16), groupV(group, group + 16);
	auto ns = [&](const std::vector<uint8_t>& target, const std::vector<uint8_t>& to, uint8_t hopLimit) {
		std::vector<uint8_t> m = Concat(Hex("87000000 00000000"), target);
		Icmp6Checksum(m, unspecified, to);
		return Ip6Frame(b->mac, unspecified, to, 58, m, hopLimit);
	};
	Wire::Input(a, ns(other, groupV, 64)); // hop limit 64: dropped
	wire.Pump();
	EXPECT_EQ(State(a, 2), 1u);
	Wire::Input(a, ns(other, groupV, 255));
	wire.Pump();
	EXPECT_EQ(State(a, 2), 0u);

	HostState* c = wire.AddHost("02:00:00:00:00:03", nullptr);
	const uint8_t zero[16] = {};
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(&c->context, &c->interface, zero, 1), 0);
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(&c->context, &c->interface, V6("2001:db8::3").data(), 0), 0);
	const auto cLink = V6("fe80::ff:fe00:3");
	Stack::Ip6SolicitedNode(cLink.data(), group);
	Wire::Input(c, ns(cLink, std::vector<uint8_t>(group, group + 16), 255));
	EXPECT_EQ(State(c, 1), 0u);
	EXPECT_EQ(State(c, 0), 1u); // the global address, still tentative
	EXPECT_EQ(Send(c, bLink, 59, {}), Stack::IPv6Disabled);
}

TEST_F(IPv6, NeighbourCacheStates) {
	// INCOMPLETE: three solicitations, then the entry and its packet go without any ICMPv6.
	const auto absent = V6("fe80::99");
	ASSERT_EQ(Send(a, absent, 59, {1, 2, 3}), 0);
	ASSERT_NE(Stack::NeighbourFind(&a->interface, absent.data()), nullptr);
	wire.Advance(3500);
	EXPECT_EQ(Icmp6From(wire, a, 135).size(), 3u);
	EXPECT_EQ(Stack::NeighbourFind(&a->interface, absent.data()), nullptr);
	EXPECT_TRUE(Icmp6From(wire, a, 1).empty());

	// REACHABLE -> STALE after 30 s, DELAY on use, PROBE 5 s later, freed after three probes.
	ASSERT_EQ(Send(a, bLink, 59, {}), 0);
	wire.Pump();
	Stack::NeighbourEntry* entry = Stack::NeighbourFind(&a->interface, bLink.data());
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->state, Stack::NeighbourReachable);
	wire.Advance(30100);
	EXPECT_EQ(entry->state, Stack::NeighbourStale);
	wire.deliver = false; // B goes quiet
	ASSERT_EQ(Send(a, bLink, 59, {}), 0);
	EXPECT_EQ(entry->state, Stack::NeighbourDelay);
	wire.Advance(4800);
	EXPECT_EQ(entry->state, Stack::NeighbourDelay);
	wire.Advance(300);
	EXPECT_EQ(entry->state, Stack::NeighbourProbe);
	wire.Advance(3100);
	EXPECT_EQ(Stack::NeighbourFind(&a->interface, bLink.data()), nullptr);

	// An eighth neighbour replaces the one made longest ago.
	for (int i = 1; i <= 8; ++i) {
		const auto n = V6(("fe80::" + std::to_string(i)).c_str());
		Send(a, n, 59, {});
		wire.clock += 10;
	}
	EXPECT_EQ(Stack::NeighbourFind(&a->interface, V6("fe80::1").data()), nullptr);
	EXPECT_NE(Stack::NeighbourFind(&a->interface, V6("fe80::8").data()), nullptr);
	EXPECT_NE(Stack::NeighbourFind(&a->interface, V6("fe80::2").data()), nullptr);
}

// ---------------------------------------------------------------- router discovery

class Router : public IPv6 {
protected:
	const uint8_t routerMac[6] = {2, 0, 0, 0, 0, 9};
	std::vector<uint8_t> router = V6("fe80::1");

	static std::vector<uint8_t> PrefixOption(const char* prefix, uint8_t flags, uint32_t valid, uint32_t preferred) {
		std::vector<uint8_t> o = {3, 4, 64, flags};
		for (uint32_t v : {valid, preferred, 0u})
			for (int i = 3; i >= 0; --i)
				o.push_back(static_cast<uint8_t>(v >> (8 * i)));
		const auto p = V6(prefix);
		o.insert(o.end(), p.begin(), p.end());
		return o;
	}
	static std::vector<uint8_t> DnsOption(uint32_t lifetime, const std::vector<const char*>& servers) {
		std::vector<uint8_t> o = {25, static_cast<uint8_t>(1 + 2 * servers.size()), 0, 0};
		for (int i = 3; i >= 0; --i)
			o.push_back(static_cast<uint8_t>(lifetime >> (8 * i)));
		for (const char* text : servers) {
			const auto a = V6(text);
			o.insert(o.end(), a.begin(), a.end());
		}
		return o;
	}
	// A router advertisement from `from` to all nodes.
	void Advertise(uint16_t lifetime, const std::vector<uint8_t>& options, const std::vector<uint8_t>& from) {
		std::vector<uint8_t> m = {134, 0, 0, 0, 77, 0, static_cast<uint8_t>(lifetime >> 8), static_cast<uint8_t>(lifetime), 0, 0, 0, 0, 0, 0, 0, 0};
		m.insert(m.end(), options.begin(), options.end());
		const auto all = V6("ff02::1");
		Icmp6Checksum(m, from, all);
		Wire::Input(a, Ip6Frame(routerMac, from, all, 58, m, 255));
	}
	Stack::NeighbourCache* Cache() { return static_cast<Stack::NeighbourCache*>(a->interface.neighbourDiscovery); }
	// Remaining lifetime in seconds of A's address `text`, or -1 without it.
	int64_t Remaining(const char* text) {
		const auto want = V6(text);
		for (const auto& entry : a->interface.ip6)
			if (entry.state != 0 && std::memcmp(entry.address, want.data(), 16) == 0)
				return static_cast<int64_t>(entry.lifetime) - (wire.clock - entry.created) / 1000;
		return -1;
	}
};

TEST_F(Router, AdvertisementsMakeRoutersPrefixesAndAddresses) {
	Advertise(1800, {}, V6("2001:db8::1")); // not link-local
	wire.Pump();
	EXPECT_EQ(Stack::NeighbourFind(&a->interface, V6("2001:db8::1").data()), nullptr);

	Advertise(1800, {}, router);
	wire.Pump();
	Stack::NeighbourEntry* entry = Stack::NeighbourFind(&a->interface, router.data());
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->state, Stack::NeighbourStale);
	EXPECT_EQ(entry->router, 1u);
	// Off-link traffic goes to the router, resolved on first use.
	wire.log.clear();
	ASSERT_EQ(Send(a, V6("2001:db8:9::9"), 59, {}), 0);
	const auto solicitations = Icmp6From(wire, a, 135);
	ASSERT_EQ(solicitations.size(), 1u);
	EXPECT_EQ(std::vector<uint8_t>(solicitations[0].begin() + 8, solicitations[0].begin() + 24), router);

	Advertise(1800, PrefixOption("2001:db8::", 0xC0, 3600, 1800), router);
	wire.Pump();
	EXPECT_EQ(Cache()->prefixes[1].state, 1u);
	EXPECT_EQ(Remaining("2001:db8::ff:fe00:1"), 3600);
	wire.Advance(600000, 1000);
	EXPECT_EQ(Remaining("2001:db8::ff:fe00:1"), 3000);
	Advertise(1800, PrefixOption("2001:db8::", 0xC0, 3600, 1800), router);
	EXPECT_EQ(Remaining("2001:db8::ff:fe00:1"), 3600); // above the remaining lifetime
	wire.Advance(600000, 1000);
	Advertise(1800, PrefixOption("2001:db8::", 0xC0, 600, 600), router);
	EXPECT_EQ(Remaining("2001:db8::ff:fe00:1"), 3000); // two hours or less remain: kept

	Advertise(1800, PrefixOption("2001:db8:1::", 0xC0, 100, 200), router); // preferred above valid
	EXPECT_EQ(Remaining("2001:db8:1::ff:fe00:1"), -1);
	Advertise(1800, PrefixOption("2001:db8::", 0x80, 0, 0), router);
	EXPECT_EQ(Cache()->prefixes[1].state, 0u);

	Advertise(1800, PrefixOption("2001:db8:7::", 0x80, 3600, 0), router);
	testing::internal::CaptureStdout();
	Stack::NdPrintPrefixList(&a->context, nullptr);
	const std::string dump = testing::internal::GetCapturedStdout();
	EXPECT_EQ(dump, "Prefix List:\n[1] fe80:: /64 State(1) LifeTime(-1)[1]\n[2] 2001:db8:7:: /64 State(1) LifeTime(3600)[" +
	                    std::to_string(wire.clock / 1000) + "]\n");

	// 100 prefix options and a full table never overflow it.
	std::vector<uint8_t> many;
	for (int i = 0; i < 100; ++i) {
		const std::string text = "2001:db8:" + std::to_string(100 + i) + "::";
		const auto o = PrefixOption(text.c_str(), 0x80, 3600, 0);
		many.insert(many.end(), o.begin(), o.end());
	}
	Advertise(1800, many, router);
	uint32_t used = 0;
	for (const auto& prefix : Cache()->prefixes)
		used += prefix.state;
	EXPECT_EQ(used, 4u);
	EXPECT_EQ(Cache()->prefixes[0].prefix[0], 0xFE); // fe80::/64 stays
}

TEST_F(Router, AFourthDnsServerReplacesTheOneNearestExpiry) {
	Advertise(0, DnsOption(300, {"2001:db8::53"}), router);
	Advertise(0, DnsOption(100, {"2001:db8::54"}), router);
	Advertise(0, DnsOption(200, {"2001:db8::55"}), router);
	Advertise(0, DnsOption(400, {"2001:db8::56"}), router);
	std::vector<std::vector<uint8_t>> servers;
	uint8_t address[16];
	for (uint32_t i = 0; Stack::NdGetDnsServer(&a->interface, i, address) == 1; ++i)
		servers.emplace_back(address, address + 16);
	EXPECT_EQ(servers, (std::vector<std::vector<uint8_t>>{V6("2001:db8::53"), V6("2001:db8::56"), V6("2001:db8::55")}));
	wire.Advance(300100, 1000);
	EXPECT_EQ(Stack::NdGetDnsServer(&a->interface, 0, address), 1);
	EXPECT_EQ(std::vector<uint8_t>(address, address + 16), V6("2001:db8::56"));
	EXPECT_EQ(Stack::NdGetDnsServer(&a->interface, 1, address), 0);
}

TEST_F(Router, RedirectsToALinkLocalTargetSteerLaterPackets) {
	Advertise(1800, Hex("0101 020000000009"), router);
	wire.Pump();
	const auto destination = V6("2001:db8:5::5");
	auto redirect = [&](const std::vector<uint8_t>& target, const std::vector<uint8_t>& option) {
		std::vector<uint8_t> m = Concat(Concat(Concat(Hex("89000000 00000000"), target), destination), option);
		Icmp6Checksum(m, router, aLink);
		Wire::Input(a, Ip6Frame(routerMac, router, aLink, 58, m, 255));
	};
	redirect(destination, Hex("0201 0200000000aa"));
	for (const auto& r : Cache()->redirects)
		EXPECT_EQ(r.destination[0], 0); // on-link: no entry
	redirect(bLink, Hex("0201 020000000002"));
	wire.log.clear();
	ASSERT_EQ(Send(a, destination, 59, {}), 0);
	const auto frames = wire.FramesFrom(a, 0x86DD);
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(ToHex({frames[0].bytes.begin(), frames[0].bytes.begin() + 6}), "020000000002");
	EXPECT_EQ(frames[0].bytes[14 + 7], 77); // the advertised current hop limit
	// The target stops answering: when its resolution gives up, the redirect goes too.
	wire.deliver = false;
	wire.Advance(30000 + 5000 + 3500, 100);
	EXPECT_EQ(Stack::NeighbourFind(&a->interface, bLink.data()), nullptr);
	for (const auto& r : Cache()->redirects)
		EXPECT_EQ(r.destination[0], 0);
}

TEST(IPv6Wrap, LifetimesAndReachabilityHoldAcrossTheClockWrap) {
	Wire wire;
	wire.clock = 0xFFFFFFFFu - 4999;
	HostState* a = wire.AddHost("02:00:00:00:00:01", nullptr);
	HostState* b = wire.AddHost("02:00:00:00:00:02", nullptr);
	const uint8_t zero[16] = {};
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(&a->context, &a->interface, zero, 1), 0);
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(&b->context, &b->interface, zero, 1), 0);
	ASSERT_EQ(Stack::InterfaceAddIPv6AddressWith(&a->context, &a->interface, V6("2001:db8::1").data(), 0, 64, 3600), 0);
	wire.Advance(1100);
	const auto bLink = V6("fe80::ff:fe00:2");
	Stack::Lock(&a->context);
	Stack::Ip6Output(&a->context, nullptr, nullptr, bLink.data(), 59, 0, nullptr, nullptr);
	Stack::Unlock(&a->context);
	wire.Pump();
	Stack::NeighbourEntry* entry = Stack::NeighbourFind(&a->interface, bLink.data());
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->state, Stack::NeighbourReachable);
	wire.Advance(28000, 1000); // across the wrap
	EXPECT_LT(wire.clock, 100000u);
	EXPECT_EQ(entry->state, Stack::NeighbourReachable);
	wire.Advance(3000, 1000);
	EXPECT_EQ(entry->state, Stack::NeighbourStale);
	uint32_t state = 0;
	uint8_t address[16];
	ASSERT_EQ(Stack::InterfaceGetIPv6Address(&a->context, &a->interface, 1, address, &state, nullptr), 1);
	EXPECT_EQ(state, 2u);
	wire.Advance(3600000 - 33000, 10000);
	EXPECT_EQ(Stack::InterfaceGetIPv6Address(&a->context, &a->interface, 1, address, &state, nullptr), 1);
	wire.Advance(2000, 1000);
	EXPECT_EQ(Stack::InterfaceGetIPv6Address(&a->context, &a->interface, 1, address, &state, nullptr), 0);
}

// Joining a group programs the link-layer filter and sends nothing; multicast listener
// messages from the link are dropped unanswered.
TEST_F(IPv6, GroupsProgramTheLinkFilterOnlyAndAreLeftByGroupAddressOrInterface) {
	Stack* c = &a->context;
	const auto group = V6("ff05::1:3"), all = V6("ff02::1");
	const auto join = [&](const std::vector<uint8_t>& g) {
		Stack::Lock(c);
		Stack::Ip6MulticastEntry* entry = Stack::Ip6MulticastJoin(c, &a->interface, g.data());
		Stack::Unlock(c);
		return entry;
	};
	const auto leave = [&](const std::vector<uint8_t>& g) {
		Stack::Lock(c);
		Stack::Ip6MulticastLeave(c, &a->interface, g.data());
		Stack::Unlock(c);
	};
	const auto uses = [&](const std::vector<uint8_t>& g) {
		const Stack::Ip6MulticastEntry* entry = Stack::Ip6MulticastFind(c, &a->interface, g.data());
		return entry != nullptr ? entry->useCount : 0;
	};
	ASSERT_NE(join(group), nullptr);
	ASSERT_NE(join(group), nullptr);
	EXPECT_TRUE(Wire::Filtered(a, "333300010003"));
	EXPECT_EQ(uses(group), 2);
	EXPECT_TRUE(Packets(wire, a).empty());

	// Queries (general and for the group), a report and a done from a link-local router with
	// hop limit 1 and a router alert: dropped, the group kept as it was.
	const struct {
		const char* name;
		std::vector<uint8_t> message;
		std::vector<uint8_t> destination;
	} messages[] = {
	    {"general query", Concat(Hex("82000000 27100000"), std::vector<uint8_t>(16)), all},
	    {"query for the group", Concat(Hex("82000000 27100000"), group), group},
	    {"report", Concat(Hex("83000000 00000000"), group), group},
	    {"done", Concat(Hex("84000000 00000000"), group), V6("ff02::2")},
	};
	for (const auto& test : messages) {
		auto m = test.message;
		Icmp6Checksum(m, bLink, test.destination);
		Wire::Input(a, Ip6Frame(b->mac, bLink, test.destination, 0, Concat(Hex("3a00050200000100"), m), 1));
		wire.Pump();
		EXPECT_TRUE(Packets(wire, a).empty()) << test.name;
		EXPECT_EQ(uses(group), 2) << test.name;
	}

	// Leaving by group: the last user's leave removes the entry and its filter.
	leave(group);
	EXPECT_TRUE(Wire::Filtered(a, "333300010003"));
	leave(group);
	EXPECT_EQ(Stack::Ip6MulticastFind(c, &a->interface, group.data()), nullptr);
	EXPECT_FALSE(Wire::Filtered(a, "333300010003"));
	EXPECT_TRUE(Packets(wire, a).empty());

	// An address's solicited-node group is shared with addresses of the same last 24 bits.
	const auto solicited = V6("ff02::1:ff00:1"), other = V6("ff02::1:ff00:5");
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(c, &a->interface, V6("2001:db8::ff:fe00:1").data(), 0), 0);
	ASSERT_EQ(Stack::InterfaceAddIPv6Address(c, &a->interface, V6("2001:db8::5").data(), 0), 0);
	EXPECT_EQ(uses(solicited), 2);
	EXPECT_EQ(uses(other), 1);
	EXPECT_TRUE(Wire::Filtered(a, "3333ff000005"));
	ASSERT_EQ(Stack::InterfaceRemoveIPv6Address(c, &a->interface, V6("2001:db8::ff:fe00:1").data()), 0);
	ASSERT_EQ(Stack::InterfaceRemoveIPv6Address(c, &a->interface, V6("2001:db8::5").data()), 0);
	EXPECT_EQ(uses(solicited), 1);
	EXPECT_EQ(Stack::Ip6MulticastFind(c, &a->interface, other.data()), nullptr);
	EXPECT_FALSE(Wire::Filtered(a, "3333ff000005"));
	EXPECT_TRUE(Wire::Filtered(a, "3333ff000001"));

	// Interface stop: every entry goes with its filter, without messages.
	wire.log.clear();
	Stack::Lock(c);
	Stack::Ip6MulticastLeaveInterface(c, &a->interface);
	Stack::Unlock(c);
	EXPECT_EQ(Stack::Ip6MulticastFind(c, &a->interface, all.data()), nullptr);
	EXPECT_EQ(Stack::Ip6MulticastFind(c, &a->interface, solicited.data()), nullptr);
	EXPECT_FALSE(Wire::Filtered(a, "333300000001"));
	EXPECT_FALSE(Wire::Filtered(a, "3333ff000001"));
	EXPECT_TRUE(Packets(wire, a).empty());
}

// Raw sockets receive the upper-layer payload of IPv6 packets of their protocol, also behind
// extension headers, while the stack goes on answering; a socket of the other family does not.
TEST_F(IPv6, RawSocketsSeeTheUpperLayerOfIPv6Packets) {
	Stack* c = &b->context;
	const auto echo = Echo6(5, 10, aLink, bLink);
	const auto udp = Hex("c0000007000c0000 01020304");
	const auto other = Hex("0102030405060708");
	const struct {
		const char* name;
		uint8_t nextHeader;
		std::vector<uint8_t> rest;
		uint32_t protocol;
		std::vector<uint8_t> seen;
		uint8_t answer; // ICMPv6 type B sends
	} cases[] = {
	    {"echo behind destination options", 60, Concat(Hex("3a00 01040000 0000"), echo), 58, echo, 129},
	    {"datagram to a closed port", 17, udp, 17, udp, 1},
	    {"protocol no transport takes", 253, other, 253, other, 4},
	};
	// Resolve A at B first, so that B's answers leave at once.
	Wire::Input(b, Ip6Frame(a->mac, aLink, V6("ff02::1"), 58, Echo6(1, 0, aLink, V6("ff02::1"))));
	wire.Pump();
	for (const auto& test : cases) {
		Stack::SocketHandle six = Stack::SocketOpen(c, Stack::FamilyIPv6, 3, test.protocol);
		Stack::SocketHandle four = Stack::SocketOpen(c, Stack::FamilyIPv4, 3, test.protocol);
		ASSERT_NE(six, nullptr);
		ASSERT_NE(four, nullptr);
		wire.log.clear();
		Wire::Input(b, Ip6Frame(a->mac, aLink, bLink, test.nextHeader, test.rest, 64, b->mac));
		wire.Pump();
		std::vector<uint8_t> buffer(2048);
		Stack::SocketAddress from{};
		uint64_t fromLength = sizeof from;
		const int n = Stack::SocketReceiveFrom(c, six, buffer.data(), buffer.size(), 0, &from, &fromLength, nullptr, nullptr);
		ASSERT_GT(n, 0) << test.name;
		EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), test.seen) << test.name;
		EXPECT_EQ(from.family, Stack::FamilyIPv6) << test.name;
		EXPECT_EQ(std::vector<uint8_t>(from.address, from.address + 16), aLink) << test.name;
		EXPECT_EQ(Stack::SocketReceive(c, four, buffer.data(), buffer.size(), 0), 0) << test.name;
		EXPECT_EQ(Icmp6From(wire, b, test.answer).size(), 1u) << test.name;
		Stack::SocketClose(c, six);
		Stack::SocketClose(c, four);
	}
}

// A router's MTU option sets the link MTU; a smaller path MTU from packet too big ages back to
// the link MTU, not to the interface's.
TEST_F(Router, TheAdvertisedLinkMtuOutlivesThePathMtu) {
	EXPECT_EQ(Stack::Ip6LinkMtu(&a->interface), 1500u);
	Advertise(1800, Hex("0501 0000 00000578"), router); // MTU 1400
	EXPECT_EQ(Stack::Ip6LinkMtu(&a->interface), 1400u);
	EXPECT_EQ(Stack::Ip6Mtu(&a->interface), 1400u);
	auto tooBig = Concat(Hex("02000000 00000514 60000000 00083b40"), aLink, bLink, std::vector<uint8_t>(8));
	Icmp6Checksum(tooBig, bLink, aLink);
	Wire::Input(a, Ip6Frame(b->mac, bLink, aLink, 58, tooBig));
	EXPECT_EQ(Stack::Ip6Mtu(&a->interface), 1300u);
	wire.Advance(11 * 60000, 10000);
	EXPECT_EQ(Stack::Ip6Mtu(&a->interface), 1400u);
	wire.log.clear();
	ASSERT_EQ(Send(a, bLink, 59, std::vector<uint8_t>(1400)), 0);
	wire.Pump();
	size_t fragments = 0;
	for (const auto& p : Packets(wire, a))
		if (p[6] == 44) {
			++fragments;
			EXPECT_LE(p.size(), 1400u);
		}
	EXPECT_EQ(fragments, 2u);
}

} // namespace
