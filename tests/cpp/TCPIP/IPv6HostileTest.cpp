// Hostile IPv6 input: seeded mutations of valid packets (extension headers, fragments,
// neighbour and router discovery), 50 chained headers, zero-length options, fragment floods
// and advertisements with 100 options. The stack must neither crash nor loop, keep its tables
// and reassembly within their bounds, and still answer afterwards (run it under the address
// sanitizer too).

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

#include <random>

using namespace tcpiptest;

namespace {

// An IPv6 frame to host A's MAC (groups: their MAC) from MAC 02:..:02; `fix` recomputes an
// ICMPv6 checksum when the payload is ICMPv6 right after the fixed header.
std::vector<uint8_t> Packet6(const std::vector<uint8_t>& src, const std::vector<uint8_t>& dst, uint8_t nextHeader, std::vector<uint8_t> rest,
                           uint8_t hopLimit = 255, bool fix = true) {
	if (fix && nextHeader == 58 && rest.size() >= 4)
		Icmp6Checksum(rest, src, dst);
	std::vector<uint8_t> f = dst[0] == 0xFF ? std::vector<uint8_t>{0x33, 0x33, dst[12], dst[13], dst[14], dst[15]}
	                                        : std::vector<uint8_t>{2, 0, 0, 0, 0, 1};
	const uint8_t header[] = {2, 0, 0, 0, 0, 2, 0x86, 0xDD, 0x60, 0, 0, 0,
	                          static_cast<uint8_t>(rest.size() >> 8), static_cast<uint8_t>(rest.size()), nextHeader, hopLimit};
	f.insert(f.end(), header, header + sizeof header);
	f.insert(f.end(), src.begin(), src.end());
	f.insert(f.end(), dst.begin(), dst.end());
	f.insert(f.end(), rest.begin(), rest.end());
	return f;
}

class IPv6Hostile : public ::testing::Test {
protected:
	Wire wire;
	HostState* a = wire.AddHost("02:00:00:00:00:01", nullptr);
	HostState* b = wire.AddHost("02:00:00:00:00:02", nullptr);
	std::vector<uint8_t> aLink = V6("fe80::ff:fe00:1"), bLink = V6("fe80::ff:fe00:2"), all = V6("ff02::1");
	std::mt19937 random{20261218};

	void SetUp() override {
		const uint8_t zero[16] = {};
		ASSERT_EQ(Stack::InterfaceAddIPv6Address(&a->context, &a->interface, zero, 1), 0);
		ASSERT_EQ(Stack::InterfaceAddIPv6Address(&b->context, &b->interface, zero, 1), 0);
		wire.Advance(1100);
	}
	void Input(const std::vector<uint8_t>& frame) {
		Wire::Input(a, frame);
		wire.Pump(10000);
		ASSERT_TRUE(wire.inFlight.empty()) << "packets keep answering each other";
	}
	void CheckBounds() {
		EXPECT_LE(a->context.ip6ReassemblyBytes, Stack::ReassemblyMaxBytes);
		EXPECT_LE(a->context.ip6ReassemblyCount, Stack::ReassemblyMaxDatagrams);
		uint64_t held = 0;
		for (const auto& entry : static_cast<Stack::NeighbourCache*>(a->interface.neighbourDiscovery)->entries)
			for (const Stack::NetBuffer* p = entry.pending; p != nullptr; p = p->nextChain)
				++held;
		EXPECT_LE(held, Stack::NeighbourEntries * uint64_t{Stack::NeighbourQueueLimit});
	}
	// A still answers an echo request from B.
	void StillAnswers() {
		wire.log.clear();
		std::vector<uint8_t> echo = {128, 0, 0, 0, 0, 1, 0, 1, 'o', 'k'};
		Input(Packet6(bLink, aLink, 58, echo, 64));
		bool replied = false;
		for (const Frame& f : wire.FramesFrom(a, 0x86DD))
			replied |= f.bytes[20] == 58 && f.bytes[54] == 129;
		EXPECT_TRUE(replied);
	}
};

TEST_F(IPv6Hostile, MutatedPacketsNeitherCrashNorGrowTheTables) {
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> templates = {
	    {58, {128, 0, 0, 0, 0, 1, 0, 1, 1, 2, 3, 4}},
	    {60, Hex("3a00 0104 00000000 80000000 00010001")},
	    {0, Hex("2c00 c204 00000000 3a00 0001 00000007 80000000 00010001")},
	    {43, Hex("3a00 0000 00000000 80000000 00010001")},
	    {58, Concat(Hex("87000000 00000000"), V6("fe80::ff:fe00:1"), Hex("0101 020000000002"))},
	    {58, Concat(Hex("88600000 00000000"), V6("fe80::99"), Hex("0201 020000000099"))},
	    {58, Hex("86000000 40000708 00000000 00000000 0101 020000000002 0304 40c0 00000e10 00000708 00000000 20010db8000000000000000000000000 1903 0000 00000e10 20010db8000000000000000000000053")},
	};
	for (int round = 0; round < 20000; ++round) {
		const auto& [nextHeader, base] = templates[random() % templates.size()];
		std::vector<uint8_t> rest = base;
		const int mutations = 1 + static_cast<int>(random() % 4);
		for (int m = 0; m < mutations; ++m) {
			switch (random() % 4) {
			case 0: rest[random() % rest.size()] = static_cast<uint8_t>(random()); break;
			case 1: rest.resize(random() % (rest.size() + 1)); break;
			case 2: rest.push_back(static_cast<uint8_t>(random())); break;
			default: rest[random() % rest.size()] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
			}
			if (rest.empty())
				rest.push_back(0);
		}
		auto frame = Packet6(random() % 4 == 0 ? all : bLink, random() % 3 == 0 ? all : aLink, nextHeader, rest, random() % 2 ? 255 : 64, random() % 8 != 0);
		if (random() % 10 == 0) // a payload length that lies
			frame[19] = static_cast<uint8_t>(random());
		Input(frame);
		if (round % 1000 == 0)
			wire.Advance(500, 500);
		CheckBounds();
	}
	StillAnswers();
}

TEST_F(IPv6Hostile, ChainsZeroLengthOptionsFloodsAndLongAdvertisements) {
	// 50 chained destination-options headers, then ICMPv6 echo: walked and answered.
	std::vector<uint8_t> chain;
	for (int i = 0; i < 50; ++i) {
		const uint8_t next = i == 49 ? 58 : 60;
		const uint8_t header[8] = {next, 0, 1, 4, 0, 0, 0, 0};
		chain.insert(chain.end(), header, header + 8);
	}
	const auto direct = Packet6(bLink, aLink, 58, {128, 0, 0, 0, 0, 1, 0, 1}, 64);
	const std::vector<uint8_t> echo(direct.end() - 8, direct.end()); // with its checksum
	wire.log.clear();
	Input(Packet6(bLink, aLink, 60, Concat(chain, echo), 64, false));
	size_t replies = 0;
	for (const auto& f : wire.FramesFrom(a, 0x86DD))
		replies += f.bytes[20] == 58 && f.bytes[54] == 129 ? 1 : 0;
	EXPECT_EQ(replies, 1u);
	// Options of length 0 (PadN) and Pad1 runs are walked; a header past the packet is dropped.
	Input(Packet6(bLink, aLink, 60, Hex("3b00 0100 0000 0000"), 64));
	Input(Packet6(bLink, aLink, 60, Hex("3bff 01000000 0000"), 64));

	// A flood of first fragments with distinct identifications stays within the bounds.
	std::vector<uint8_t> payload(1400);
	for (uint32_t id = 0; id < 3000; ++id) {
		std::vector<uint8_t> fragment = {58, 0, 0, 1, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
		Input(Packet6(bLink, aLink, 44, Concat(fragment, payload), 64));
		CheckBounds();
	}
	EXPECT_GT(a->context.ip6ReassemblyCount, 0u);

	// An advertisement with 100 prefix and 100 DNS options.
	std::vector<uint8_t> ra = Hex("86000000 40000708 00000000 00000000");
	for (int i = 0; i < 100; ++i) {
		auto prefix = V6(("2001:db8:" + std::to_string(i) + "::").c_str());
		ra = Concat(ra, Concat(Hex("0304 40c0 00000e10 00000708 00000000"), prefix));
		auto dns = V6(("2001:db8::" + std::to_string(i + 1)).c_str());
		ra = Concat(ra, Concat(Hex("1903 0000 00000e10"), dns));
	}
	Input(Packet6(bLink, all, 58, ra));
	uint32_t addresses = 0;
	for (const auto& entry : a->interface.ip6)
		addresses += entry.state != 0 ? 1 : 0;
	EXPECT_LE(addresses, static_cast<uint32_t>(Stack::IPv6AddressesPerInterface));
	uint8_t server[16];
	EXPECT_EQ(Stack::NdGetDnsServer(&a->interface, 3, server), 0);
	wire.Advance(61000, 500);
	EXPECT_EQ(a->context.ip6ReassemblyCount, 0u);
	EXPECT_EQ(a->context.ip6ReassemblyBytes, 0u);
	StillAnswers();
}

} // namespace
