// ICMP echo and error rules, IGMP reports and leaves.

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

using namespace tcpiptest;

namespace {

class Control : public ::testing::Test {
protected:
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");

	// An IPv4 frame from B to A carrying `payload` with the given protocol and header fields.
	static std::vector<uint8_t> Frame(uint8_t protocol, const std::vector<uint8_t>& payload, const char* src, const char* dst,
	                                  uint16_t flagsOffset = 0, const char* dstMac = "020000000001") {
		return Ip4Frame(Hex("020000000002").data(), Hex(dstMac).data(), Addr(src), Addr(dst), protocol, payload, 0, flagsOffset);
	}
	static std::vector<uint8_t> Udp(uint16_t port) {
		std::vector<uint8_t> u = {0x12, 0x34, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 0, 9, 0, 0, 'x'};
		return u;
	}
	size_t SentBy(HostState* h, uint8_t protocol) {
		size_t n = 0;
		for (const auto& f : wire.FramesFrom(h, 0x0800))
			if (f.bytes[23] == protocol)
				++n;
		return n;
	}
};

TEST_F(Control, EchoIsAnsweredExceptToABroadcastAddress) {
	std::vector<uint8_t> payload(1000);
	for (size_t i = 0; i < payload.size(); ++i)
		payload[i] = static_cast<uint8_t>(i);
	EXPECT_EQ(Ping(wire, b, "10.0.0.1", payload), payload);
	wire.log.clear();
	EXPECT_TRUE(Ping(wire, b, "10.0.0.255", payload).empty());
	EXPECT_EQ(SentBy(a, 1), 0u);
	// A raw socket for protocol 1 sees the requests A answers itself.
	Stack::SocketHandle raw = Stack::SocketOpen(&a->context, 1, 3, 1);
	EXPECT_FALSE(Ping(wire, b, "10.0.0.1", {1}).empty());
	char buffer[64];
	EXPECT_EQ(Stack::SocketReceive(&a->context, raw, buffer, sizeof buffer, 0), 9);
	EXPECT_EQ(buffer[0], 8);
}

TEST_F(Control, NoErrorAboutAnErrorASecondFragmentOrToAMulticastSource) {
	wire.log.clear();
	Wire::Input(a, Frame(17, Udp(9), "10.0.0.2", "10.0.0.1")); // baseline: port unreachable
	EXPECT_EQ(SentBy(a, 1), 1u);
	wire.log.clear();
	Wire::Input(a, Frame(99, std::vector<uint8_t>(8), "10.0.0.2", "10.0.0.1")); // protocol unreachable
	ASSERT_EQ(SentBy(a, 1), 1u);
	EXPECT_EQ(wire.log[0].bytes[34], 3);
	EXPECT_EQ(wire.log[0].bytes[35], 2);

	struct Case {
		const char* name;
		std::vector<uint8_t> frame;
	};
	std::vector<uint8_t> unreachable = {3, 3, 0, 0, 0, 0, 0, 0};
	auto inner = Frame(17, Udp(9), "10.0.0.1", "10.0.0.2");
	unreachable.insert(unreachable.end(), inner.begin() + 14, inner.begin() + 42);
	const uint16_t sum = Stack::Checksum(unreachable.data(), unreachable.size());
	std::memcpy(&unreachable[2], &sum, 2);
	const std::vector<Case> cases = {
	    {"too short to quote", Frame(99, {}, "10.0.0.2", "10.0.0.1")},
	    {"a second fragment", Frame(99, std::vector<uint8_t>(8), "10.0.0.2", "10.0.0.1", 0x2001)},
	    {"to a multicast source", Frame(17, Udp(9), "224.1.1.1", "10.0.0.1")},
	    {"to a broadcast destination", Frame(17, Udp(9), "10.0.0.2", "10.0.0.255")},
	    {"a link broadcast frame", Frame(17, Udp(9), "10.0.0.2", "10.0.0.1", 0, "ffffffffffff")},
	    {"an ICMP error received", Frame(1, unreachable, "10.0.0.2", "10.0.0.1")},
	};
	for (const Case& k : cases) {
		wire.log.clear();
		Wire::Input(a, k.frame);
		wire.inFlight.clear();
		EXPECT_EQ(SentBy(a, 1), 0u) << k.name;
	}
	// The ICMP error itself quoting an ICMP error: no error about it.
	std::vector<uint8_t> quoted = {3, 1, 0, 0, 0, 0, 0, 0};
	wire.log.clear();
	auto icmpInner = Frame(1, quoted, "10.0.0.2", "10.0.0.1");
	// Unknown protocol carrying a datagram whose protocol is ICMP type 3: sending an error
	// about an ICMP error datagram would need protocol 1, which is known; so check directly.
	Stack::Lock(&a->context);
	Stack::NetBuffer* offending = Stack::NetBufferFromData(&a->context, icmpInner.data() + 14, icmpInner.size() - 14, false);
	Stack::IcmpSendError(&a->context, &a->interface, 3, 2, offending);
	Stack::Unlock(&a->context);
	EXPECT_EQ(SentBy(a, 1), 0u);
}

TEST_F(Control, GroupsAreReportedSharedAndLeftWithTheLastSocket) {
	Stack* c = &a->context;
	Stack::SocketHandle first = UdpSocket(a, 5000);
	Stack::SocketHandle second = UdpSocket(a, 5000);
	const uint32_t join[2] = {Addr("239.1.2.3"), 0};
	wire.log.clear();
	ASSERT_EQ(Stack::SocketSetOption(c, first, Stack::IPv4Level, 25, join, 8), 0);
	ASSERT_EQ(Stack::SocketSetOption(c, second, Stack::IPv4Level, 25, join, 8), 0);
	EXPECT_EQ(Stack::SocketSetOption(c, second, Stack::IPv4Level, 25, join, 8), -1);
	EXPECT_EQ(Stack::LastError(c), Stack::AddressInUse);
	auto igmp = wire.FramesFrom(a, 0x0800);
	ASSERT_EQ(igmp.size(), 1u);
	EXPECT_EQ(ToHex({igmp[0].bytes.begin(), igmp[0].bytes.begin() + 6}), "01005e010203");
	EXPECT_EQ(igmp[0].bytes[23], 2);
	EXPECT_EQ(igmp[0].bytes[34], 0x16);
	EXPECT_EQ(igmp[0].bytes[22], 1); // TTL 1
	int used = 0;
	for (const auto& entry : c->ip4Multicast)
		if (entry.useCount > 0 && entry.group == Addr("239.1.2.3")) {
			++used;
			EXPECT_EQ(entry.useCount, 2);
		}
	EXPECT_EQ(used, 1);

	// A general query: one report per group in use.
	const uint32_t other[2] = {Addr("239.9.9.9"), 0};
	Stack::SocketHandle third = UdpSocket(a, 6000);
	ASSERT_EQ(Stack::SocketSetOption(c, third, Stack::IPv4Level, 25, other, 8), 0);
	std::vector<uint8_t> query = {0x11, 100, 0, 0, 0, 0, 0, 0};
	const uint16_t sum = Stack::Checksum(query.data(), 8);
	std::memcpy(&query[2], &sum, 2);
	wire.log.clear();
	Wire::Input(a, Frame(2, query, "10.0.0.2", "224.0.0.1", 0, "01005e000001"));
	EXPECT_EQ(wire.FramesFrom(a, 0x0800).size(), 2u);

	// A multicast datagram reaches the members only.
	Stack::SocketHandle outsider = UdpSocket(a, 5000);
	Stack::SocketHandle sender = UdpSocket(b, 0);
	Stack::SocketAddress group = SockAddr("239.1.2.3", 5000);
	ASSERT_EQ(Stack::SocketSendTo(&b->context, sender, "m", 1, 0, &group, sizeof group), 1);
	wire.Pump();
	char buffer[4];
	EXPECT_EQ(Stack::SocketReceive(c, first, buffer, 4, 0), 1);
	EXPECT_EQ(Stack::SocketReceive(c, second, buffer, 4, 0), 1);
	EXPECT_EQ(Stack::SocketReceive(c, outsider, buffer, 4, 0), 0);

	wire.log.clear();
	ASSERT_EQ(Stack::SocketSetOption(c, first, Stack::IPv4Level, 26, join, 8), 0);
	EXPECT_TRUE(wire.FramesFrom(a, 0x0800).empty());
	ASSERT_EQ(Stack::SocketClose(c, second), 0);
	igmp = wire.FramesFrom(a, 0x0800);
	ASSERT_EQ(igmp.size(), 1u);
	EXPECT_EQ(igmp[0].bytes[34], 0x17);
	EXPECT_EQ(ToHex({igmp[0].bytes.begin() + 30, igmp[0].bytes.begin() + 34}), "e0000002");
}

} // namespace
