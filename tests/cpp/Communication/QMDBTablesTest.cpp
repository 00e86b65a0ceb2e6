// The QMDB network tables: device network ids to network indexes, and their default names.
#include <gtest/gtest.h>

#include "Communication/QMDB.h"

#include <set>
#include <string>
#include <vector>

namespace {

using Communication::QMDB;

TEST(QMDBTables, NetworkOfNetid) {
	const std::pair<uint16_t, uint16_t> cases[] = {{0, 8},   {1, 0},     {2, 1},     {7, 0},     {300, 0},   {17, 87},
	                                               {72, 141}, {88, 113}, {544, 142}, {570, 160}, {514, 111}, {99, 86}};
	for (auto [netid, network] : cases)
		EXPECT_EQ(QMDB::GetTolvanmark3NetworkFromNetid(netid), network) << netid;
	EXPECT_EQ(QMDB::GetTolvanmark3NetworkFromNetid(571), std::nullopt);
	EXPECT_EQ(QMDB::GetTolvanmark3NetworkFromNetid(0xFFFF), std::nullopt);
}

// No index is given by two listed ids, and exactly the indexes the table leaves out are unused.
TEST(QMDBTables, IndexesOfListedIdsAreDistinct) {
	std::set<uint16_t> used;
	for (uint16_t id = 0; id <= 570; ++id) {
		const uint16_t network = *QMDB::GetTolvanmark3NetworkFromNetid(id);
		if (network != 0)
			EXPECT_TRUE(used.insert(network).second) << "index " << network << " twice, at id " << id;
	}
	std::set<uint16_t> unused;
	for (uint16_t network = 1; network <= 160; ++network)
		if (!used.count(network))
			unused.insert(network);
	std::set<uint16_t> expected = {112, 132};
	for (uint16_t n = 24; n <= 70; ++n)
		expected.insert(n);
	for (uint16_t n = 73; n <= 80; ++n)
		expected.insert(n);
	for (uint16_t n = 101; n <= 110; ++n)
		expected.insert(n);
	EXPECT_EQ(unused, expected);
}

TEST(QMDBTables, DefaultNames) {
	using Names = std::vector<std::string>;
	const std::pair<uint16_t, Names> cases[] = {
	    {0, {"HS CAN", "DW CAN 01"}}, {1, {"MS CAN", "DW CAN 08"}}, {8, {"zenqa"}},
	    {72, {"Ethernet"}},           {87, {"OP (BR) ETH1", "AE 01"}}, {160, {"LIN 16"}},
	    {121, {"wBMS", "wBMS 01"}},   {132, {"wBMS 02"}},
	};
	for (const auto& [network, names] : cases) {
		auto found = QMDB::GetTolvanmark3DefaultNetworkNames(network);
		ASSERT_NE(found, nullptr) << network;
		EXPECT_EQ(*found, names) << network;
	}
	EXPECT_EQ(QMDB::GetTolvanmark3DefaultNetworkNames(161), nullptr);
	// The same stored list every time.
	EXPECT_EQ(QMDB::GetTolvanmark3DefaultNetworkNames(3), QMDB::GetTolvanmark3DefaultNetworkNames(3));
	// A device network id's display name: id 2 is "MS CAN".
	EXPECT_EQ(QMDB::GetTolvanmark3DefaultNetworkNames(*QMDB::GetTolvanmark3NetworkFromNetid(2))->front(), "MS CAN");
}

} // namespace
