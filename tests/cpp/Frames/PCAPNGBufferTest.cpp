// The PCAPNG reader on the shared captures (checked against tshark) and on hand-made files.
#include "Frames/CaptureTestSupport.h"

#include "Frames/PCAPNGBuffer.h"

namespace {

using FramesTest::CaptureFiles;
using FramesTest::ErrorOf;
using FramesTest::Quote;
using FramesTest::RunCommand;

// Writes pcapng blocks in either byte order.
struct Pcapng {
	bool big = false;
	std::vector<uint8_t> bytes;

	void Put32(std::vector<uint8_t>& out, uint32_t v) const {
		for (int i = 0; i < 4; ++i)
			out.push_back(static_cast<uint8_t>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
	}
	void Put16(std::vector<uint8_t>& out, uint16_t v) const {
		for (int i = 0; i < 2; ++i)
			out.push_back(static_cast<uint8_t>(big ? v >> (8 - 8 * i) : v >> (8 * i)));
	}
	// A block of the type around the body (padded to 4), with its two lengths.
	Pcapng& Block(uint32_t type, std::vector<uint8_t> body) {
		body.resize((body.size() + 3) & ~std::size_t(3));
		const uint32_t total = static_cast<uint32_t>(body.size() + 12);
		Put32(bytes, type);
		Put32(bytes, total);
		bytes.insert(bytes.end(), body.begin(), body.end());
		Put32(bytes, total);
		return *this;
	}
	Pcapng& Section(uint16_t major = 1) {
		std::vector<uint8_t> body;
		Put32(body, 0x1A2B3C4D);
		Put16(body, major);
		Put16(body, 0);
		for (int i = 0; i < 8; ++i)
			body.push_back(0xFF);
		return Block(0x0A0D0D0A, body);
	}
	// An interface with an optional name and timestamp-resolution byte.
	Pcapng& Interface(std::optional<std::string> name = std::nullopt, std::optional<uint8_t> resolution = std::nullopt) {
		std::vector<uint8_t> body;
		Put16(body, 1);
		Put16(body, 0);
		Put32(body, 65535);
		auto option = [&](uint16_t code, const std::vector<uint8_t>& value) {
			Put16(body, code);
			Put16(body, static_cast<uint16_t>(value.size()));
			body.insert(body.end(), value.begin(), value.end());
			body.resize((body.size() + 3) & ~std::size_t(3));
		};
		if (name)
			option(2, std::vector<uint8_t>(name->begin(), name->end()));
		if (resolution)
			option(9, {*resolution});
		if (name || resolution)
			option(0, {});
		return Block(1, body);
	}
	Pcapng& Packet(uint32_t interface, uint64_t ticks, const std::vector<uint8_t>& data) {
		std::vector<uint8_t> body;
		Put32(body, interface);
		Put32(body, static_cast<uint32_t>(ticks >> 32));
		Put32(body, static_cast<uint32_t>(ticks));
		Put32(body, static_cast<uint32_t>(data.size()));
		Put32(body, static_cast<uint32_t>(data.size()));
		body.insert(body.end(), data.begin(), data.end());
		return Block(6, body);
	}
};

TEST_F(CaptureFiles, PcapngDoipPackets) {
	const auto path = Data("pcap_doip_uds/pcpp__doipPackets.pcapng");
	auto buffer = Open(path);
	EXPECT_EQ(buffer->TypeString(), "PCAPNG");
	EXPECT_EQ(buffer->NumberOfFrames(), 20u);
	auto networks = buffer->Networks();
	ASSERT_EQ(networks.size(), 1u);
	EXPECT_EQ(networks[0]->ToString(), "pcpp__doipPackets.pcapng interface wlan0");
	EXPECT_EQ(networks[0]->Description(), "wlan0");
	EXPECT_EQ(buffer->GetFrame(0)->Timestamp().NanosSince1Jan2007().count(), 581125570984604094);
	EXPECT_EQ(buffer->Duration().count(), 3625674);
	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << *missing;
	EXPECT_EQ(FramesTest::Records(*buffer), FramesTest::TsharkRecords(path));
}

TEST_F(CaptureFiles, PcapngSomeIpAndMergedCaptures) {
	auto sd = Open(Data("pcap_someip/pcpp__SomeIpSd.pcapng"));
	EXPECT_EQ(sd->NumberOfFrames(), 3u);
	ASSERT_EQ(sd->Networks().size(), 1u);
	EXPECT_EQ(sd->Networks()[0]->Description(), "unknown");
	EXPECT_EQ(sd->GetFrame(0)->Timestamp().NanosSince1Jan2007().count(), 497887688000001000);

	const auto merged = temp / "merged.pcapng";
	if (RunCommand("mergecap -F pcapng -w " + Quote(merged.string()) + " " +
	               Quote(Data("pcap_doip_uds/scapy__doip.pcap").string()) + " " + Quote(Data("pcap_someip/pcpp__someip.pcap").string()))
	        .status != 0)
		GTEST_SKIP() << "mergecap is not installed";
	auto buffer = Open(merged);
	ASSERT_EQ(buffer->NumberOfFrames(), 173u);
	auto networks = buffer->Networks();
	ASSERT_EQ(networks.size(), 2u);
	EXPECT_EQ(networks[0]->ToString(), "merged.pcapng interface unknown");
	EXPECT_EQ(networks[0]->ToString(), networks[1]->ToString());
	EXPECT_FALSE(networks[0]->Equals(*networks[1]));
	int counts[2] = {0, 0};
	for (uint64_t i = 0; i < buffer->NumberOfFrames(); ++i)
		++counts[buffer->GetFrame(i)->GetNetwork()->Equals(*networks[0]) ? 0 : 1];
	EXPECT_EQ(counts[0], 172);
	EXPECT_EQ(counts[1], 1);
	if (!FramesTest::TsharkMissing())
		EXPECT_EQ(FramesTest::Records(*buffer), FramesTest::TsharkRecords(merged));
}

// Ticks become nanoseconds exactly, whatever the resolution.
TEST_F(CaptureFiles, PcapngResolutions) {
	const uint64_t since2007 = 1167609600;
	struct Case {
		std::optional<uint8_t> resolution;
		uint64_t ticks;
		int64_t expected;
	};
	// 2023-01-01 plus a fraction, in the file's ticks.
	const uint64_t seconds2023 = 1672531200;
	const Case cases[] = {
	    {std::nullopt, (since2007 + 5) * 1000000, 5000000000},
	    {6, (since2007 + 5) * 1000000 + 7, 5000007000},
	    {9, (since2007 + 5) * 1000000000 + 7, 5000000007},
	    {0, since2007 + 5, 5000000000},
	    {std::nullopt, (since2007 - 1) * 1000000, 0}, // 2006
	    // 2^10 ticks per second: 3 ticks are 2929687.5 ns, truncated
	    {0x8A, (seconds2023 << 10) + 3, int64_t(seconds2023 - since2007) * 1000000000 + 2929687},
	    // 2^20 ticks per second
	    {0x94, (seconds2023 << 20) + 1, int64_t(seconds2023 - since2007) * 1000000000 + 953},
	};
	int n = 0;
	for (const auto& c : cases) {
		const auto path = temp / ("r" + std::to_string(n++) + ".pcapng");
		FramesTest::WriteFile(path, Pcapng{}.Section().Interface(std::nullopt, c.resolution).Packet(0, c.ticks, {1, 2, 3}).bytes);
		auto buffer = Open(path);
		ASSERT_EQ(buffer->NumberOfFrames(), 1u) << n;
		EXPECT_EQ(buffer->GetFrame(0)->Timestamp().NanosSince1Jan2007().count(), c.expected) << n;
	}
	for (uint8_t resolution : {10, 12, 0xC0}) {
		const auto path = temp / "pico.pcapng";
		FramesTest::WriteFile(path, Pcapng{}.Section().Interface("eth0", resolution).bytes);
		EXPECT_EQ(ErrorOf([&] { Open(path); }), "Picosecond or greater resolution not supported") << int(resolution);
	}
}

TEST_F(CaptureFiles, PcapngBlocksInterfacesAndByteOrder) {
	const std::vector<uint8_t> a{1, 2, 3, 4, 5}, b{6};
	auto build = [&](bool big) {
		Pcapng file{big};
		file.Section().Interface("eth0").Interface("eth1", 9);
		file.Block(3, {0, 0, 0, 1, 9});  // simple packet: no frame
		file.Block(4, {0, 0, 0, 0});     // name resolution
		file.Packet(1, 1167609600ull * 1000000000 + 1, a);
		file.Section().Interface("eth2"); // a second section: interfaces count on
		file.Packet(2, 1167609601ull * 1000000, b);
		return file.bytes;
	};
	const auto little = temp / "trace.pcapng", bigFile = temp / "big.pcapng";
	FramesTest::WriteFile(little, build(false));
	FramesTest::WriteFile(bigFile, build(true));
	auto buffer = Open(little);
	ASSERT_EQ(buffer->NumberOfFrames(), 2u);
	auto networks = buffer->Networks();
	ASSERT_EQ(networks.size(), 3u);
	EXPECT_EQ(networks[0]->ToString(), "trace.pcapng interface eth0");
	EXPECT_EQ(networks[1]->Description(), "eth1");
	EXPECT_EQ(networks[2]->Type(), Frames::FrameType::Ethernet);
	EXPECT_EQ(buffer->GetFrame(0)->GetNetwork(), networks[1]);
	EXPECT_EQ(buffer->GetFrame(1)->GetNetwork(), networks[2]);
	const std::vector<FramesTest::FrameRecord> expected{{1, a}, {1000000000, b}};
	EXPECT_EQ(FramesTest::Records(*buffer), expected);
	EXPECT_EQ(FramesTest::Records(*Open(bigFile)), expected);

	// An interface never described fails when its chunk is read.
	const auto undescribed = temp / "undescribed.pcapng";
	FramesTest::WriteFile(undescribed, Pcapng{}.Section().Interface().Packet(4, 0, a).bytes);
	auto odd = Open(undescribed);
	EXPECT_EQ(odd->NumberOfFrames(), 1u);
	EXPECT_FALSE(ErrorOf([&] { odd->GetFrame(0); }).empty());

	const auto onlySection = temp / "section.pcapng";
	FramesTest::WriteFile(onlySection, Pcapng{}.Section().bytes);
	auto empty = Open(onlySection);
	EXPECT_EQ(empty->NumberOfFrames(), 0u);
	EXPECT_TRUE(empty->Networks().empty());
}

// A changed header field each, and malformed blocks: refused with a clear error.
TEST_F(CaptureFiles, PcapngRefusesBadHeadersAndBlocks) {
	const auto good = Pcapng{}.Section().Interface("eth0").Packet(0, 0, {1, 2, 3}).bytes;
	struct Case {
		std::size_t offset;
		uint8_t value;
		std::string error;
	};
	const Case cases[] = {
	    {0, 0x0B, "Expected PCAPNG to start with Section Header Block"},
	    {8, 0x00, "Unknown byte-order magic"},
	    {12, 2, "Unknown PCAPNG major version"},
	    {4, 20, "Invalid Section Header Block Total Length"},
	    // The interface block (at 28): a total length under 12, an option overrunning the block.
	    {32, 8, "Invalid PCAPNG file: block of type 1 with total length 8 at offset 28"},
	    {46, 40, "Invalid PCAPNG file: option list overrunning its block at offset 28"},
	    // The packet block (at 60): data running past the block.
	    {80, 200, "Invalid PCAPNG file: Enhanced Packet Block whose data runs past its block at offset 60"},
	};
	for (const auto& c : cases) {
		auto bytes = good;
		bytes[c.offset] = c.value;
		const auto path = temp / "bad.pcapng";
		FramesTest::WriteFile(path, bytes);
		EXPECT_EQ(ErrorOf([&] { Open(path); }), c.error) << c.offset;
	}
	// The alternative section type is accepted.
	auto alternative = good;
	alternative[2] = 0x0A;
	alternative[3] = 0x0D;
	FramesTest::WriteFile(temp / "alt.pcapng", alternative);
	EXPECT_EQ(Open(temp / "alt.pcapng")->NumberOfFrames(), 1u);
}

} // namespace
