// Part 24.107: frame matchers, checked against python-can's filters and tshark.
#include <gtest/gtest.h>

#include "ExternalTools.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/EthernetFrameBuilder/Builders.h"
#include "Frames/FrameBuilder.h"
#include "Frames/FramesTestSupport.h"
#include "Frames/Predicate.h"
#include "Frames/SimResetEvent.h"

#include <set>
#include <sstream>
#include <thread>

namespace {

namespace E = Frames::EthernetFrameBuilder;

std::shared_ptr<Frames::NetworkEvent> CANFrame(uint32_t id, std::vector<uint8_t> data, bool fd = false, bool brs = false,
                                               bool extended = false) {
	auto frame = std::make_shared<Frames::CANFrameBuilder>();
	frame->ArbIDSet(id).CANFDSet(fd).BaudrateSwitchSet(brs).ExtendedSet(extended);
	frame->DLCSet(static_cast<uint8_t>(data.size()));
	frame->DataSet(std::move(data));
	return frame;
}

std::shared_ptr<Frames::NetworkEvent> EthernetFrame(std::vector<uint8_t> bytes) {
	return Frames::EthernetFrame::New(Core::BytesView::Owning(std::move(bytes)), {}, nullptr, nullptr, 0);
}

TEST(CANFrameMatcher, IdentifierOnly) {
	Frames::CANFrameBuilder b;
	b.ArbIDSet(0x123);
	auto match = Frames::CANFrameMatcher(b);
	EXPECT_TRUE((*match)(CANFrame(0x123, {1, 2, 3})));
	EXPECT_TRUE((*match)(CANFrame(0x123, {}, true, true)));
	EXPECT_FALSE((*match)(CANFrame(0x124, {})));
	EXPECT_FALSE((*match)(EthernetFrame(std::vector<uint8_t>(60, 0))));
	EXPECT_FALSE((*match)(nullptr));
	EXPECT_FALSE((*match)(Frames::SimResetEvent::New({}, nullptr, nullptr)));
	auto claimsCAN = std::make_shared<Frames::FrameBuilder>();
	claimsCAN->SetType(Frames::FrameType(Frames::FrameType::CAN));
	EXPECT_FALSE((*match)(claimsCAN));
	b.ArbIDSet(0x555); // the predicate keeps its own copy
	EXPECT_TRUE((*match)(CANFrame(0x123, {})));
}

// ArbIDSet(0x100, 0x700) accepts exactly 0x100..0x1FF of the 11-bit identifiers, like
// python-can's filter {"can_id": 0x100, "can_mask": 0x700}.
TEST(CANFrameMatcher, IdentifierMaskAgreesWithPythonCanFilters) {
	Frames::CANFrameBuilder b;
	b.ArbIDSet(0x100, 0x700);
	auto match = Frames::CANFrameMatcher(b);
	std::vector<uint32_t> accepted;
	for (uint32_t id = 0; id < 2048; ++id)
		if ((*match)(CANFrame(id, {0xAA})))
			accepted.push_back(id);
	ASSERT_EQ(accepted.size(), 256u);
	EXPECT_EQ(accepted.front(), 0x100u);
	EXPECT_EQ(accepted.back(), 0x1FFu);

	if (auto missing = FramesTest::PythonModuleMissing("can"))
		GTEST_SKIP() << "python-can check skipped: " << *missing;
	auto result = FramesTest::RunPython(
	    "import can\n"
	    "tx = can.Bus(interface='virtual', channel='tarqo-filter-check')\n"
	    "rx = can.Bus(interface='virtual', channel='tarqo-filter-check', can_filters=[{'can_id': 0x100, 'can_mask': 0x700}])\n"
	    "for i in range(2048):\n"
	    "    tx.send(can.Message(arbitration_id=i, is_extended_id=False, data=[0xAA]))\n"
	    "ids = []\n"
	    "while True:\n"
	    "    m = rx.recv(timeout=0.2)\n"
	    "    if m is None:\n"
	    "        break\n"
	    "    ids.append(m.arbitration_id)\n"
	    "print(' '.join(str(i) for i in ids))\n");
	ASSERT_EQ(result.status, 0);
	std::istringstream in(result.output);
	std::vector<uint32_t> pythonCan;
	for (uint32_t id; in >> id;)
		pythonCan.push_back(id);
	EXPECT_EQ(accepted, pythonCan);
}

TEST(CANFrameMatcher, DataAndFlags) {
	Frames::CANFrameBuilder b;
	b.DataSet(std::vector<uint8_t>{1, 2});
	auto match = Frames::CANFrameMatcher(b);
	EXPECT_TRUE((*match)(CANFrame(0, {1, 2, 3})));
	EXPECT_FALSE((*match)(CANFrame(0, {1, 3})));
	EXPECT_FALSE((*match)(CANFrame(0, {1}))); // shorter than the last byte the mask cares about

	Frames::CANFrameBuilder brs;
	brs.BaudrateSwitchSet(true);
	auto ignoresBRS = Frames::CANFrameMatcher(brs);
	EXPECT_TRUE((*ignoresBRS)(CANFrame(1, {}, true, true)));
	EXPECT_TRUE((*ignoresBRS)(CANFrame(1, {}, true, false)));

	Frames::CANFrameBuilder flags;
	flags.CANFDSet(true).ExtendedSet(false).RemoteSet(false);
	auto fdOnly = Frames::CANFrameMatcher(flags);
	EXPECT_TRUE((*fdOnly)(CANFrame(1, {}, true)));
	EXPECT_FALSE((*fdOnly)(CANFrame(1, {}, false)));
	EXPECT_FALSE((*fdOnly)(CANFrame(1, {}, true, false, true)));

	Frames::CANFrameBuilder dlc;
	dlc.DLCSet(8, 0x0F);
	auto dlc8 = Frames::CANFrameMatcher(dlc);
	EXPECT_TRUE((*dlc8)(CANFrame(1, std::vector<uint8_t>(8, 0))));
	EXPECT_FALSE((*dlc8)(CANFrame(1, std::vector<uint8_t>(7, 0))));

	// A mask that ignores some bits, on a pattern padded by its DLC.
	Frames::CANFrameBuilder partial;
	partial.Byte(2, 0xA0, 0xF0).DLCSet(8, 0);
	auto nibble = Frames::CANFrameMatcher(partial);
	EXPECT_TRUE((*nibble)(CANFrame(1, {9, 9, 0xAF})));
	EXPECT_FALSE((*nibble)(CANFrame(1, {9, 9, 0xBF})));
	EXPECT_FALSE((*nibble)(CANFrame(1, {9, 9})));
}

// One predicate on eight threads: the same answers (and, under ThreadSanitizer, no race).
TEST(CANFrameMatcher, OnePredicateManyThreads) {
	Frames::CANFrameBuilder b;
	b.ArbIDSet(0x100, 0x700).DataSet(std::vector<uint8_t>{1, 2});
	auto match = Frames::CANFrameMatcher(b);
	std::vector<std::shared_ptr<Frames::NetworkEvent>> frames;
	std::vector<bool> expected;
	for (uint32_t id = 0; id < 2048; id += 7) {
		frames.push_back(CANFrame(id, {1, static_cast<uint8_t>(id & 3)}));
		expected.push_back(id >= 0x100 && id <= 0x1FF && (id & 3) == 2);
	}
	std::vector<std::thread> threads;
	std::atomic<int> wrong{0};
	for (int t = 0; t < 8; ++t)
		threads.emplace_back([&] {
			for (int round = 0; round < 20; ++round)
				for (std::size_t i = 0; i < frames.size(); ++i)
					if ((*match)(frames[i]) != expected[i])
						++wrong;
		});
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(wrong.load(), 0);
}

TEST(EthernetFrameMatcher, PatternsAndMasks) {
	auto broadcast = Frames::EthernetFrameMatcher(Core::BytesView::Owning(std::vector<uint8_t>(6, 0xFF)), std::nullopt);
	std::vector<uint8_t> frame(60, 0);
	std::fill_n(frame.begin(), 6, 0xFF);
	EXPECT_TRUE((*broadcast)(EthernetFrame(frame)));
	frame[0] = 0x01;
	EXPECT_FALSE((*broadcast)(EthernetFrame(frame)));
	auto multicast = Frames::EthernetFrameMatcher(Core::BytesView::Owning({1, 0, 0, 0, 0, 0}),
	                                              Core::BytesView::Owning({1, 0, 0, 0, 0, 0}));
	EXPECT_TRUE((*multicast)(EthernetFrame(frame)));
	frame[0] = 0x02;
	EXPECT_FALSE((*multicast)(EthernetFrame(frame)));
	EXPECT_FALSE((*multicast)(EthernetFrame({1, 0, 0})));             // pattern longer than the frame
	EXPECT_FALSE((*multicast)(CANFrame(1, {1, 0, 0, 0, 0, 0, 0, 0}))); // not Ethernet
	EXPECT_FALSE((*multicast)(nullptr));

	// A mask shorter than the pattern: only the covered positions are compared.
	auto shortMask = Frames::EthernetFrameMatcher(Core::BytesView::Owning({0xAA, 0xBB, 0xCC}), Core::BytesView::Owning({0xFF}));
	EXPECT_TRUE((*shortMask)(EthernetFrame({0xAA, 0, 0})));
	EXPECT_FALSE((*shortMask)(EthernetFrame({0xAB, 0xBB, 0xCC})));
	EXPECT_FALSE((*shortMask)(EthernetFrame({0xAA, 0})));
}

TEST(EthernetFrameMatcher, FromAnIPv4Builder) {
	auto ip = E::FrameBuilder().IPv4();
	ip.DestinationIPAddress("10.0.0.2");
	auto match = Frames::EthernetFrameMatcher(ip);
	auto to = [](const char* destination, bool vlan, bool option) {
		E::FrameBuilder frame;
		frame.DestinationMACAddress("02:00:00:00:00:02");
		auto ip = vlan ? frame.VLAN().VLANIdentifier(3).IPv4() : frame.IPv4();
		ip.TotalLength(20).TimeToLive(64).SourceIPAddress("10.0.0.1").DestinationIPAddress(destination);
		if (option)
			ip.AppendOption(0);
		return std::shared_ptr<Frames::NetworkEvent>(ip.BuildFrame());
	};
	EXPECT_TRUE((*match)(to("10.0.0.2", false, false)));
	EXPECT_FALSE((*match)(to("10.0.0.3", false, false)));
	EXPECT_FALSE((*match)(to("10.0.0.2", true, false)));
	EXPECT_FALSE((*match)(to("10.0.0.2", false, true)));
}

// The multicast pattern selects the frames of the DoIP capture that tshark's
// "eth.dst.ig == 1" selects.
TEST(EthernetFrameMatcher, MulticastAgreesWithTshark) {
	auto path = FramesTest::SharedTestData("pcap_doip_uds/scapy__doip.pcap");
	if (!path)
		GTEST_SKIP() << "../shared/testdata/pcap_doip_uds/scapy__doip.pcap is not there";
	uint32_t linkType = 0;
	auto frames = FramesTest::ReadPcap(*path, &linkType);
	ASSERT_TRUE(frames);
	ASSERT_EQ(linkType, 1u);
	ASSERT_EQ(frames->size(), 172u);
	auto match = Frames::EthernetFrameMatcher(Core::BytesView::Owning({1, 0, 0, 0, 0, 0}), Core::BytesView::Owning({1, 0, 0, 0, 0, 0}));
	std::vector<int> ours;
	for (std::size_t i = 0; i < frames->size(); ++i)
		if ((*match)(EthernetFrame((*frames)[i])))
			ours.push_back(static_cast<int>(i + 1));
	EXPECT_EQ(ours.size(), 114u);

	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << "tshark check skipped: " << *missing;
	auto result = FramesTest::RunCommand(std::string(FramesTest::Tshark) + " -r " + path->string() +
	                                     " -Y 'eth.dst.ig == 1' -T fields -e frame.number");
	ASSERT_EQ(result.status, 0);
	std::istringstream in(result.output);
	std::vector<int> theirs;
	for (int n; in >> n;)
		theirs.push_back(n);
	EXPECT_EQ(ours, theirs);
}

TEST(Predicate, HoldsAnyFunction) {
	Frames::Predicate empty;
	EXPECT_FALSE(static_cast<bool>(empty.Function));
	try {
		empty(nullptr);
		FAIL();
	} catch (const std::exception& e) {
		EXPECT_STREQ(e.what(), "Call of empty function");
	}
	Frames::Predicate always([](const std::shared_ptr<Frames::NetworkEvent>&) { return true; });
	Frames::Predicate copy(always);
	EXPECT_TRUE(copy(nullptr));
}

} // namespace
