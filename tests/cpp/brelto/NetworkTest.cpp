// The device network-id tables and the plain message classes.
#include <gtest/gtest.h>

#include "brelto/Message.h"
#include "brelto/Network.h"

#include <map>
#include <string>
#include <vector>

namespace {

using brelto::Network;

uint8_t TypeOf(uint16_t id, bool fold) {
	return static_cast<uint8_t>(Network::GetTypeOfNetID(id, fold));
}

struct NameCase {
	uint16_t id;
	bool fold;
	const char* name;
};

TEST(NetworkIds, Names) {
	const NameCase cases[] = {
	    {101, true, "DW CAN 01"},     {221, true, "LIN 02"},          {221, false, "Skorrel Command"},
	    {43, true, "Invalid Network"}, {43, false, "Invalid Network"}, {100, true, "zenqa"},
	    {200, true, "zenqa"},          {100, false, "Invalid Network"}, {0x1201, true, "DW CAN 01"},
	    {124, true, "zenqa"},          {146, true, "App Error"},       {0x2200 + 93, true, "Ethernet 01"},
	    {151, true, "Invalid Network"}, {199, true, "Invalid Network"}, {0xFFFE, true, "Invalid Network"},
	    {0xFFFF, false, "Invalid Network"}, {570, false, "LIN 16"},    {571, false, "Invalid Network"},
	    {0x31FF, true, "Invalid Network"}, {0x3200 + 1, true, "Invalid Network"}, {0x1200 + 570, true, "LIN 16"},
	};
	for (const auto& c : cases)
		EXPECT_STREQ(Network::GetNameOfNetID(c.id, c.fold), c.name) << c.id << " fold " << c.fold;
}

struct TypeCase {
	uint16_t id;
	bool fold;
	uint8_t type;
};

TEST(NetworkIds, Types) {
	const TypeCase cases[] = {
	    {0x1201, true, 2}, {100, true, 1},    {5, true, 255},   {5, false, 255},  {0x12DD, true, 1}, {221, true, 3},
	    {221, false, 1},   {101, false, 255}, {101, true, 2},   {151, true, 255}, {199, true, 255},  {0xFFFE, true, 0},
	    {0xFFFE, false, 0}, {0xFFFF, true, 0}, {15, false, 255}, {200, true, 1},   {0x2200 + 80, true, 4},
	};
	for (const auto& c : cases)
		EXPECT_EQ(TypeOf(c.id, c.fold), c.type) << c.id << " fold " << c.fold;
}

// The type lists of the capture-format tables, checked against every unfolded id.
TEST(NetworkIds, EveryUnfoldedTypeMatchesTheTypeLists) {
	std::map<uint16_t, uint8_t> expected;
	auto add = [&](uint8_t type, std::vector<std::pair<uint16_t, uint16_t>> ranges) {
		for (auto [from, to] : ranges)
			for (uint32_t id = from; id <= to; ++id)
				expected[static_cast<uint16_t>(id)] = type;
	};
	add(1, {{0, 0}, {10, 12}, {21, 21}, {23, 23}, {25, 25}, {37, 37}, {40, 40}, {52, 52}, {54, 54}, {60, 60}, {70, 70},
	        {187, 187}, {221, 221}, {224, 224}, {239, 240}, {242, 244}, {513, 513}});
	add(2, {{1, 2}, {42, 42}, {44, 44}, {61, 62}, {96, 97}, {534, 541}});
	add(3, {{16, 16}, {48, 50}, {84, 84}, {98, 98}, {542, 543}, {563, 570}});
	add(4, {{80, 83}, {85, 86}});
	add(5, {{90, 92}});
	add(6, {{69, 69}, {93, 93}, {520, 521}, {524, 524}});
	add(7, {{4, 4}, {99, 99}});
	add(8, {{3, 3}, {68, 68}});
	add(9, {{9, 9}, {14, 14}, {41, 41}, {47, 47}});
	add(10, {{88, 88}, {517, 519}});
	add(11, {{522, 523}});
	add(12, {{72, 72}, {544, 544}, {557, 562}});
	add(13, {{545, 552}});
	add(14, {{17, 19}, {45, 46}, {73, 73}, {75, 79}, {87, 87}, {553, 556}});
	add(0, {{0xFFFE, 0xFFFF}});
	for (uint32_t id = 0; id <= 0xFFFF; ++id) {
		auto it = expected.find(static_cast<uint16_t>(id));
		const uint8_t want = it == expected.end() ? 255 : it->second;
		ASSERT_EQ(TypeOf(static_cast<uint16_t>(id), false), want) << id;
	}
}

// Folding: an id of a virtual-network range is typed and named by its base id.
TEST(NetworkIds, FoldedIdsFollowTheirBase) {
	const uint16_t bases[50] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 41, 42, 44, 47, 48, 49, 50, 0,  53,
	                            88, 72, 80, 90, 91, 92, 61, 62, 63, 64, 65, 66, 67, 68, 81, 82, 83, 84, 93, 69, 52, 96, 97, 98, 99};
	for (uint16_t slot = 0; slot < 50; ++slot) {
		for (uint16_t first : {uint16_t(101), uint16_t(201)}) {
			const uint16_t id = static_cast<uint16_t>(first + slot);
			EXPECT_STREQ(Network::GetNameOfNetID(id, true), Network::GetNameOfNetID(bases[slot], false)) << id;
			EXPECT_EQ(TypeOf(id, true), TypeOf(bases[slot], false)) << id;
			EXPECT_EQ(Network::SplitVirtualNetID(id), (uint32_t(bases[slot]) << 16) | (first == 101 ? 1u : 2u)) << id;
		}
	}
}

struct SplitCase {
	uint16_t id;
	uint16_t base;
	uint8_t slot;
};

TEST(NetworkIds, SplitAndNetworkValue) {
	const SplitCase cases[] = {{0x2200 + 93, 93, 2}, {0x1201, 1, 1}, {100, 0, 1}, {200, 0, 2}, {221, 48, 2},
	                           {99, 99, 0},          {151, 151, 0},  {0x3200, 0x3200, 0}, {0x21FF, 0xFFF, 1}};
	for (const auto& c : cases) {
		EXPECT_EQ(Network::SplitVirtualNetID(c.id), (uint32_t(c.base) << 16) | c.slot) << c.id;
		const Network folded(c.id);
		EXPECT_EQ(folded.GetNetID(), c.id);
		EXPECT_EQ(folded.GetBaseNetID(), c.base) << c.id;
		EXPECT_EQ(folded.GetVirtualNetwork(), c.slot) << c.id;
		EXPECT_EQ(folded.GetType(), Network::GetTypeOfNetID(c.id, true)) << c.id;
		const Network plain(c.id, false);
		EXPECT_EQ(plain.GetBaseNetID(), c.id);
		EXPECT_EQ(plain.GetVirtualNetwork(), 0);
		EXPECT_EQ(plain.GetType(), Network::GetTypeOfNetID(c.id, false)) << c.id;
	}
	const Network none;
	EXPECT_EQ(none.GetNetID(), 0xFFFF);
	EXPECT_EQ(none.GetType(), Network::Type::Invalid);
}

TEST(Messages, StartEmptyAndCopyDeeply) {
	brelto::CANMessage can;
	EXPECT_EQ(can.type, brelto::Message::Type::BusFrame);
	EXPECT_EQ(can.timestamp, 0u);
	EXPECT_EQ(can.network.GetNetID(), 0xFFFF);
	EXPECT_TRUE(can.data.empty());
	EXPECT_EQ(can.description, 0);
	EXPECT_FALSE(can.transmitted || can.error || can.isRemote || can.isExtended || can.isCANFD || can.baudrateSwitch);
	EXPECT_EQ(brelto::CANErrorMessage().type, brelto::Message::Type::CANError);
	EXPECT_EQ(brelto::RawMessage().type, brelto::Message::Type::RawMessage);

	brelto::EthernetMessage ethernet;
	ethernet.data = {1, 2, 3};
	ethernet.fcs = 0xAABBCCDD;
	ethernet.preemptionFlags = 5;
	brelto::EthernetMessage copy = ethernet;
	copy.data[0] = 9;
	EXPECT_EQ(ethernet.data[0], 1);
	EXPECT_EQ(copy.fcs, ethernet.fcs);
	EXPECT_EQ(copy.preemptionFlags, ethernet.preemptionFlags);
}

} // namespace
