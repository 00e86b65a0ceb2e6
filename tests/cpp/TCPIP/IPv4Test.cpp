// IPv4: fragmentation, reassembly (with overlaps and bounds), route selection, and a seeded
// stream of mutated frames.

#include "TCPIP/StackKit.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <random>

using namespace tcpiptest;

namespace {

class IPv4 : public ::testing::Test {
protected:
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", "10.0.0.1");
	HostState* b = wire.AddHost("02:00:00:00:00:02", "10.0.0.2");

	// An IPv4 datagram in an Ethernet frame from B's MAC to A's MAC, checksummed.
	static std::vector<uint8_t> Datagram(uint16_t id, uint16_t flagsOffset, uint8_t protocol, const std::vector<uint8_t>& payload,
	                                     const char* src = "10.0.0.2", const char* dst = "10.0.0.1") {
		return Ip4Frame(Hex("020000000002").data(), Hex("020000000001").data(), Addr(src), Addr(dst), protocol, payload, id,
		                flagsOffset);
	}

	// A UDP datagram (checksum 0) to A's port 7 split into raw pieces (offset, length, more).
	struct Piece {
		uint32_t offset, length;
		bool more;
	};
	static std::vector<uint8_t> UdpBytes(size_t dataLength, uint16_t port) {
		std::vector<uint8_t> u(8 + dataLength);
		u[0] = 0x30;
		u[1] = 0x39;
		u[2] = static_cast<uint8_t>(port >> 8);
		u[3] = static_cast<uint8_t>(port);
		u[4] = static_cast<uint8_t>(u.size() >> 8);
		u[5] = static_cast<uint8_t>(u.size());
		for (size_t i = 8; i < u.size(); ++i)
			u[i] = static_cast<uint8_t>(i * 13 + 5);
		return u;
	}
	void SendPieces(const std::vector<uint8_t>& whole, uint16_t id, const std::vector<Piece>& pieces) {
		for (const Piece& p : pieces) {
			std::vector<uint8_t> part(whole.begin() + p.offset, whole.begin() + p.offset + p.length);
			Wire::Input(a, Datagram(id, static_cast<uint16_t>((p.offset / 8) | (p.more ? 0x2000 : 0)), 17, part));
		}
	}
	std::vector<uint8_t> ReceiveAll(Stack::SocketHandle s) {
		std::vector<uint8_t> buffer(65536);
		const int n = Stack::SocketReceive(&a->context, s, buffer.data(), buffer.size(), 0);
		return n > 0 ? std::vector<uint8_t>(buffer.begin(), buffer.begin() + n) : std::vector<uint8_t>{};
	}
};

TEST_F(IPv4, ThreeThousandBytesAtMtu1500LeaveAsThreeFragments) {
	Stack::SocketHandle raw = Stack::SocketOpen(&b->context, 1, 3, 253);
	ASSERT_NE(raw, nullptr);
	Stack::SocketAddress to = SockAddr("10.0.0.1", 0);
	std::vector<uint8_t> data(3000, 0x5A);
	Stack::ArpAdd(&b->context, &b->interface, Addr("10.0.0.1"), a->mac);
	wire.log.clear();
	Stack* c = &b->context;
	const uint32_t size = 4096;
	ASSERT_EQ(Stack::SocketSetOption(c, raw, Stack::SocketLevel, 5, &size, 4), 0);
	ASSERT_EQ(Stack::SocketSendTo(c, raw, data.data(), data.size(), 0, &to, sizeof to), 3000);
	const auto frames = wire.FramesFrom(b, 0x0800);
	ASSERT_EQ(frames.size(), 3u);
	const uint32_t lengths[3] = {1480, 1480, 40}, offsets[3] = {0, 185, 370};
	for (int i = 0; i < 3; ++i) {
		const uint8_t* ip = frames[i].bytes.data() + 14;
		EXPECT_EQ(Be16(ip + 2) - 20u, lengths[i]);
		EXPECT_EQ(Be16(ip + 6) & 0x1FFFu, offsets[i]);
		EXPECT_EQ((Be16(ip + 6) & 0x2000) != 0, i < 2);
		EXPECT_EQ(Be16(ip + 4), Be16(frames[0].bytes.data() + 18));
		EXPECT_EQ(Stack::Checksum(ip, 20), 0);
	}
	// A receiving raw socket gets the reassembled payload.
	Stack::SocketHandle sink = Stack::SocketOpen(&a->context, 1, 3, 253);
	wire.Pump();
	Stack::SocketSetOption(&a->context, sink, Stack::SocketLevel, 6, &size, 4);
	wire.inFlight.clear();
	for (const Frame& f : frames)
		Wire::Input(a, f.bytes);
	EXPECT_EQ(ReceiveAll(sink), data);

	// Don't-fragment through the IP layer directly.
	Stack::Lock(c);
	Stack::NetBuffer* payload = Stack::NetBufferFromData(c, data.data(), data.size(), false);
	EXPECT_EQ(Stack::Ip4Output(c, nullptr, 0, Addr("10.0.0.1"), 253, 0, 64, payload, true, false, nullptr), Stack::MessageTooLong);
	Stack::Unlock(c);
}

TEST_F(IPv4, FragmentationOutOfMemoryReportsNoMemory) {
	// A small bounded heap: the datagram fits, its fragments do not.
	HostState* small = wire.AddHost("02:00:00:00:00:03", "10.0.0.3", "255.255.255.0", 1500, 40000);
	Stack* c = &small->context;
	std::vector<uint8_t> data(9000, 1);
	Stack::Lock(c);
	Stack::NetBuffer* payload = Stack::NetBufferFromData(c, data.data(), data.size(), false);
	ASSERT_NE(payload, nullptr);
	// Use up what is left, leaving room for the header but not for six fragment headers.
	std::vector<void*> hogs;
	while (Stack::HeapFreeSize(c) > 300)
		hogs.push_back(Stack::HeapAlloc(c, 64));
	const int result = Stack::Ip4Output(c, nullptr, 0, Addr("10.0.0.1"), 253, 0, 64, payload, false, false, nullptr);
	for (void* p : hogs)
		Stack::HeapFree(c, p);
	Stack::Unlock(c);
	EXPECT_EQ(result, Stack::NoMemory);
}

TEST_F(IPv4, FragmentsInAnyOrderReassembleAndIncompleteOnesVanishSilently) {
	Stack::SocketHandle s = UdpSocket(a, 7);
	const auto whole = UdpBytes(2000, 7);
	SendPieces(whole, 100, {{0, 800, true}, {1600, 408, false}, {800, 800, true}});
	EXPECT_EQ(ReceiveAll(s), std::vector<uint8_t>(whole.begin() + 8, whole.end()));

	wire.log.clear();
	SendPieces(whole, 101, {{0, 800, true}, {1600, 408, false}});
	EXPECT_EQ(a->context.ip4ReassemblyCount, 1u);
	wire.Advance(9500, 500);
	EXPECT_EQ(a->context.ip4ReassemblyCount, 1u);
	wire.Advance(1000, 500);
	EXPECT_EQ(a->context.ip4ReassemblyCount, 0u);
	EXPECT_EQ(a->context.ip4ReassemblyBytes, 0u);
	EXPECT_TRUE(wire.FramesFrom(a, 0x0800).empty());
	EXPECT_TRUE(ReceiveAll(s).empty());
}

TEST_F(IPv4, OverlappingFragmentsDeliverExactlyTheOriginalBytes) {
	Stack::SocketHandle s = UdpSocket(a, 7);
	const auto whole = UdpBytes(200, 7); // 208 bytes
	struct Case {
		const char* name;
		std::vector<Piece> pieces;
	};
	const std::vector<Case> cases = {
	    {"before held ones, overlapping the next", {{64, 144, false}, {0, 96, true}}},
	    {"inside a held one", {{0, 128, true}, {32, 64, true}, {128, 80, false}}},
	    {"across two held ones", {{0, 64, true}, {96, 112, false}, {32, 96, true}}},
	    {"covering a held one entirely", {{64, 32, true}, {0, 128, true}, {128, 80, false}}},
	    {"duplicate", {{0, 104, true}, {0, 104, true}, {104, 104, false}}},
	    {"overlapping the end of its predecessor", {{0, 104, true}, {96, 112, false}}},
	};
	uint16_t id = 200;
	for (const Case& k : cases) {
		SendPieces(whole, id++, k.pieces);
		EXPECT_EQ(ReceiveAll(s), std::vector<uint8_t>(whole.begin() + 8, whole.end())) << k.name;
		EXPECT_EQ(a->context.ip4ReassemblyCount, 0u) << k.name;
	}
}

TEST_F(IPv4, DatagramsAreValidatedAndPaddingTrimmed) {
	Stack::SocketHandle s = UdpSocket(a, 7);
	const auto udp = UdpBytes(0, 7);
	auto padded = Datagram(1, 0, 17, udp);
	padded.resize(60, 0xEE);
	Wire::Input(a, padded);
	std::vector<uint8_t> buffer(64);
	EXPECT_EQ(Stack::SocketReceive(&a->context, s, buffer.data(), buffer.size(), 0), 0);
	EXPECT_EQ(Stack::SocketGetOption(&a->context, s, Stack::SocketLevel, 10, buffer.data(), std::vector<uint64_t>{8}.data()), 0);

	auto wrongHeader = Datagram(2, 0, 17, {1});
	wrongHeader[14] = 0x46; // header length 24 above total length 21
	Wire::Input(a, wrongHeader);
	auto badSum = Datagram(3, 0, 17, udp);
	badSum[24] ^= 1;
	Wire::Input(a, badSum);
	auto elsewhere = Datagram(4, 0, 17, udp, "10.0.0.2", "10.0.0.9");
	Wire::Input(a, elsewhere);
	uint64_t queued = 0, length = 8;
	Stack::SocketGetOption(&a->context, s, Stack::SocketLevel, 10, &queued, &length);
	EXPECT_EQ(queued, 0u);
}

TEST_F(IPv4, RouteSelectionPicksDirectOrGateway) {
	Wire w;
	HostState* h = w.AddHost("02:00:00:00:00:05", "192.168.1.10");
	Stack::InterfaceSetGateway(&h->context, &h->interface, Addr("192.168.1.1"));
	const uint8_t gatewayMac[6] = {2, 0, 0, 0, 0, 0x99};
	const uint8_t directMac[6] = {2, 0, 0, 0, 0, 0x77};
	Stack::ArpAdd(&h->context, &h->interface, Addr("192.168.1.1"), gatewayMac);
	Stack::ArpAdd(&h->context, &h->interface, Addr("192.168.1.200"), directMac);
	Stack::ArpAdd(&h->context, &h->interface, Addr("169.254.3.4"), directMac);
	Stack::SocketHandle s = UdpSocket(h, 0);
	struct Case {
		const char* to;
		const uint8_t* mac;
	};
	for (const Case& k : {Case{"192.168.1.200", directMac}, Case{"169.254.3.4", directMac}, Case{"10.0.0.1", gatewayMac}}) {
		w.log.clear();
		Stack::SocketAddress to = SockAddr(k.to, 9);
		ASSERT_EQ(Stack::SocketSendTo(&h->context, s, "x", 1, 0, &to, sizeof to), 1) << k.to;
		const auto frames = w.FramesFrom(h, 0x0800);
		ASSERT_EQ(frames.size(), 1u) << k.to;
		EXPECT_EQ(std::memcmp(frames[0].bytes.data(), k.mac, 6), 0) << k.to;
	}
	// Without a gateway an off-subnet destination goes to the broadcast MAC.
	Stack::InterfaceSetGateway(&h->context, &h->interface, 0);
	w.log.clear();
	Stack::SocketAddress to = SockAddr("10.0.0.1", 9);
	ASSERT_EQ(Stack::SocketSendTo(&h->context, s, "x", 1, 0, &to, sizeof to), 1);
	const auto frames = w.FramesFrom(h, 0x0800);
	ASSERT_EQ(frames.size(), 1u);
	EXPECT_EQ(ToHex({frames[0].bytes.begin(), frames[0].bytes.begin() + 6}), "ffffffffffff");
}

TEST_F(IPv4, MutatedFramesNeitherCrashNorExceedTheReassemblyBounds) {
	testsupport::LogCapture log;
	std::mt19937 random(20261218);
	Stack::SocketHandle s = UdpSocket(a, 7);
	const auto udp = UdpBytes(300, 7);
	auto good = Datagram(7, 0, 17, udp);
	auto arp = Hex("ffffffffffff 020000000002 0806 0001080006040001 020000000002 0a000002 000000000000 0a000001");
	const auto check = [&] {
		EXPECT_LE(a->context.ip4ReassemblyBytes, Stack::ReassemblyMaxBytes);
		EXPECT_LE(a->context.ip4ReassemblyCount, Stack::ReassemblyMaxDatagrams);
	};
	// Every truncation of an IPv4 and an ARP frame.
	for (size_t n = 0; n <= good.size(); ++n)
		Wire::Input(a, std::vector<uint8_t>(good.begin(), good.begin() + n));
	for (size_t n = 0; n <= arp.size(); ++n)
		Wire::Input(a, std::vector<uint8_t>(arp.begin(), arp.begin() + n));
	// Header fields out of range.
	for (uint8_t ihl = 0; ihl < 16; ++ihl) {
		auto f = good;
		f[14] = static_cast<uint8_t>(0x40 | ihl);
		Wire::Input(a, f);
	}
	for (int delta : {-300, -9, -1, 1, 100, 60000}) {
		auto f = Datagram(8, 0, 17, udp);
		const uint16_t total = static_cast<uint16_t>(Be16(&f[16]) + delta);
		f[16] = static_cast<uint8_t>(total >> 8);
		f[17] = static_cast<uint8_t>(total);
		f[24] = f[25] = 0;
		const uint16_t sum = Stack::Checksum(&f[14], 20);
		std::memcpy(&f[24], &sum, 2);
		Wire::Input(a, f);
	}
	for (int lengthField : {0, 7, 9, 400}) {
		auto u = udp;
		u[4] = static_cast<uint8_t>(lengthField >> 8);
		u[5] = static_cast<uint8_t>(lengthField);
		Wire::Input(a, Datagram(9, 0, 17, u));
	}
	for (int hw : {0, 5, 7, 255}) {
		auto f = arp;
		f[18] = static_cast<uint8_t>(hw);
		Wire::Input(a, f);
	}
	// 10,000 distinct fragment ids, each holding 1 KiB: the bounds drop the oldest.
	std::vector<uint8_t> chunk(1024, 0xAB);
	for (uint32_t id = 0; id < 10000; ++id) {
		Wire::Input(a, Datagram(static_cast<uint16_t>(id), 0x2000, 17, chunk, id % 2 ? "10.0.0.2" : "10.0.0.3"));
		if (id % 997 == 0)
			check();
	}
	check();
	// Random byte flips, random truncations, duplicate and overlapping fragments.
	for (int round = 0; round < 20000; ++round) {
		std::vector<uint8_t> f;
		switch (random() % 4) {
		case 0: f = good; break;
		case 1: f = arp; break;
		default: {
			const uint16_t offset = static_cast<uint16_t>(random() % 64);
			std::vector<uint8_t> part(8 * (1 + random() % 40), static_cast<uint8_t>(round));
			f = Datagram(static_cast<uint16_t>(random() % 50), static_cast<uint16_t>(offset | (random() % 3 ? 0x2000 : 0)),
			             static_cast<uint8_t>(random() % 3 ? 17 : random()), part);
			break;
		}
		}
		for (int flips = random() % 4; flips > 0; --flips)
			f[random() % f.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
		if (random() % 5 == 0)
			f.resize(random() % (f.size() + 1));
		Wire::Input(a, f);
		if (round % 1000 == 0)
			check();
		wire.inFlight.clear();
	}
	check();
	// One line each time the bound was reached from below.
	size_t limitLines = 0;
	for (const auto& line : log.Tagged("TCPIP Stack"))
		if (line.message.find("reassembly limit") != std::string::npos)
			++limitLines;
	EXPECT_GE(limitLines, 1u);
	EXPECT_LT(limitLines, 100u);
	Stack::SocketClose(&a->context, s);
	wire.inFlight.clear();
	EXPECT_EQ(Ping(wire, b, "10.0.0.1", {9, 8, 7}), (std::vector<uint8_t>{9, 8, 7}));
}

} // namespace
