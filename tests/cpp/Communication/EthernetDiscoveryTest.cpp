// The Ethernet discovery processor: one frame object per Ethernet header, named after it, one
// shared invalid frame, a bound on what traffic can make; names agree with scapy's reading.

#include "EthernetBusSupport.h"
#include "support/LogCapture.h"
#include "support/TestController.h"

#include "Communication/DataLinkPDUPoint.h"
#include "Communication/EthernetDiscoveryProcessor.h"
#include "Communication/EthernetFrame.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/EthernetFrame.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace EthernetBus;
using Direction = Runtime::Point::Direction;
using testsupport::LogCapture;

const Bytes arpBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11, 0x22, 0x33, 0xAA, 0xBB, 0x08, 0x06, 0x00, 0x01};

Bytes Sized(std::size_t size, uint16_t etherType) {
	Bytes b(size, 0x42);
	b[12] = static_cast<uint8_t>(etherType >> 8);
	b[13] = static_cast<uint8_t>(etherType);
	return b;
}

class EthernetDiscoveryTest : public ::testing::Test {
protected:
	void SetUp() override {
		controller->channelName = "Eth1";
		controller->Initialize(app.get(), "Ctrl");
		processor->Initialize(app.get(), "Ctrl Discovery Processor");
	}
	Runtime::Consuming<Communication::DataLinkPDUPoint> Point(const Bytes& bytes,
	                                                          std::shared_ptr<Communication::Controller> by = nullptr) {
		auto frame = Frames::EthernetFrame::New(Core::BytesView::Copy(bytes.data(), bytes.size()), {}, nullptr, nullptr, 0);
		return Communication::DataLinkPDUPoint::NewFromFrame(by ? by : controller, frame, Direction::Receive);
	}
	// The traceable the processor gives the frame's point; empty when it tags nothing.
	std::shared_ptr<Runtime::Traceable> Traceable(const Bytes& bytes) {
		auto point = Point(bytes);
		if (!processor->SubmitPoint(point))
			return nullptr;
		return point->Traceable();
	}
	std::string Name(const Bytes& bytes) {
		auto traceable = Traceable(bytes);
		return traceable ? traceable->ID() : "";
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<TestSupport::TestController> controller = TestSupport::TestController::New();
	std::shared_ptr<Communication::EthernetDiscoveryProcessor> processor = Communication::EthernetDiscoveryProcessor::New();
};

struct NameCase {
	const char* name;
	Bytes bytes;
	std::string id;
};

TEST_F(EthernetDiscoveryTest, FlowsAreNamedAfterTheirHeader) {
	const std::string arp = "Eth1 00:11:22:33:AA:BB => FF:FF:FF:FF:FF:FF ";
	const NameCase cases[] = {
	    {"ARP broadcast", arpBroadcast, arp + "(0x0806: ARP)"},
	    {"one tag", Tagged(arpBroadcast, 0x6005), arp + "[VLAN 5, Priority 3, Drop Ineligible] (0x0806: ARP)"},
	    {"drop eligible", Tagged(arpBroadcast, 0xF005), arp + "[VLAN 5, Priority 7, Drop Eligible] (0x0806: ARP)"},
	    {"QinQ", Tagged(Tagged(arpBroadcast, 7), 0x2009, 0x88A8),
	     arp + "[VLAN 9, Priority 1, Drop Ineligible] [VLAN 7, Priority 0, Drop Ineligible] (0x0806: ARP)"},
	    {"third tag is the EtherType", Tagged(Tagged(Tagged(arpBroadcast, 3), 2, 0x9100), 1),
	     arp + "[VLAN 1, Priority 0, Drop Ineligible] [VLAN 2, Priority 0, Drop Ineligible] (0x8100: IEEE 802.1Q VLAN)"},
	    {"unknown EtherType", Sized(20, 0x1234), "Eth1 42:42:42:42:42:42 => 42:42:42:42:42:42 (0x1234)"},
	    {"14 bytes", Sized(14, 0x0800), "Eth1 42:42:42:42:42:42 => 42:42:42:42:42:42 (0x0800: IPv4)"},
	    {"13 bytes", Bytes(13, 0x42), "Eth1: Invalid Frame"},
	    {"empty", Bytes{}, "Eth1: Invalid Frame"},
	    {"tag cut at 17 bytes", Sized(17, 0x8100), "Eth1: Invalid Frame"},
	    {"tag whole at 18 bytes", Sized(18, 0x8100),
	     "Eth1 42:42:42:42:42:42 => 42:42:42:42:42:42 [VLAN 578, Priority 2, Drop Ineligible] (0x4242)"},
	    {"second tag cut at 21 bytes", Tagged(Sized(17, 0x8100), 1, 0x88A8), "Eth1: Invalid Frame"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(Name(c.bytes), c.id);
	}
}

TEST_F(EthernetDiscoveryTest, OneObjectPerHeader) {
	Bytes a = arpBroadcast, b = arpBroadcast;
	a.push_back(1);
	b.push_back(2);
	auto first = Traceable(a);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(Traceable(b), first); // bytes after the header do not count
	EXPECT_NE(Traceable(Tagged(arpBroadcast, 5)), first);
	EXPECT_NE(Traceable(Tagged(arpBroadcast, 5)), Traceable(Tagged(arpBroadcast, 6)));
	EXPECT_EQ(Traceable(Bytes(3)), Traceable(Bytes(13)));

	// A tagged header beginning with four zero bytes is not the untagged header of its last 14.
	Bytes tagged = Tagged(Sized(14, 0x0800), 0x0005);
	std::fill(tagged.begin(), tagged.begin() + 4, 0);
	Bytes tail(tagged.begin() + 4, tagged.begin() + 18);
	EXPECT_NE(Traceable(tagged), Traceable(tail));

	// A fresh environment discovers afresh, under the same name.
	processor->InitializeEnvironment(scheduler.get(), nullptr);
	auto again = Traceable(a);
	ASSERT_NE(again, nullptr);
	EXPECT_NE(again, first);
	EXPECT_EQ(again->ID(), first->ID());
}

TEST_F(EthernetDiscoveryTest, TakesOnlyUntaggedEthernetDataLinkPoints) {
	auto can = std::make_shared<Frames::CANFrameBuilder>();
	EXPECT_FALSE(processor->SubmitPoint(Communication::DataLinkPDUPoint::NewFromFrame(controller, can, Direction::Receive)));

	auto point = Point(arpBroadcast);
	auto mine = Communication::EthernetFrame::New();
	point->SetTraceable(mine);
	EXPECT_FALSE(processor->SubmitPoint(point));
	EXPECT_EQ(point->Traceable(), mine);

	LogCapture log;
	auto orphan = Point(arpBroadcast, nullptr);
	auto bare = Communication::DataLinkPDUPoint::NewFromFrame(
	    nullptr, Frames::EthernetFrame::New(Core::BytesView::Copy(arpBroadcast.data(), 16), {}, nullptr, nullptr, 0),
	    Direction::Receive);
	EXPECT_FALSE(processor->SubmitPoint(bare));
	EXPECT_EQ(bare->Traceable(), nullptr);
	EXPECT_EQ(log.Tagged("EthernetDiscoveryProcessor").back().message, "Submitted point does not have a Controller, dropping");
	// A known flow needs no controller.
	EXPECT_TRUE(processor->SubmitPoint(orphan));
	EXPECT_TRUE(processor->SubmitPoint(bare));
	EXPECT_EQ(bare->Traceable(), orphan->Traceable());
}

TEST_F(EthernetDiscoveryTest, CapturedFramesShareObjectsByFlow) {
	auto dir = FramesTest::SharedTestData("pcap_someip");
	if (!dir)
		GTEST_SKIP() << "../shared/testdata/pcap_someip is not there";
	auto offer = DatFile(*dir / "pcpp__SomeIpSdOffer.dat");
	auto one = DatFile(*dir / "pcpp__someip.dat");
	auto two = DatFile(*dir / "pcpp__someip2.dat");
	ASSERT_TRUE(offer && one && two);
	EXPECT_EQ(Name(*offer),
	          "Eth1 00:54:AF:E9:D1:C0 => 01:00:5E:40:FF:FB [VLAN 73, Priority 0, Drop Ineligible] (0x0800: IPv4)");
	EXPECT_EQ(Traceable(*one), Traceable(*two));
}

// Every .dat capture of the shared test data: the names' VLAN identifiers and EtherType are
// those scapy's Ether() reads.
TEST_F(EthernetDiscoveryTest, NamesAgreeWithScapy) {
	if (auto missing = FramesTest::PythonModuleMissing("scapy"))
		GTEST_SKIP() << *missing;
	auto root = FramesTest::SharedTestData("");
	if (!root)
		GTEST_SKIP() << "../shared/testdata is not there";
	std::vector<std::filesystem::path> files;
	for (auto& entry : std::filesystem::recursive_directory_iterator(*root))
		if (entry.path().extension() == ".dat")
			files.push_back(entry.path());
	std::sort(files.begin(), files.end());
	ASSERT_FALSE(files.empty());
	std::string script = "import sys\nfrom scapy.all import Ether, Dot1Q, Dot1AD\n"
	                     "for path in sys.argv[1:]:\n"
	                     "    b = bytes.fromhex(''.join(c for c in open(path).read() if c in '0123456789abcdefABCDEF'))\n"
	                     "    if len(b) < 14:\n        print('invalid'); continue\n"
	                     "    p = Ether(b); vl = []; l = p.payload; t = p.type\n"
	                     "    while isinstance(l, (Dot1Q, Dot1AD)) and len(vl) < 2:\n"
	                     "        vl.append(str(l.vlan)); t = l.type; l = l.payload\n"
	                     "    print(' '.join(vl + ['%04X' % t]))\n";
	std::string command = std::string(FramesTest::SystemPython) + " -c " + FramesTest::Quote(script);
	std::vector<std::string> expected;
	for (auto& f : files)
		command += " " + FramesTest::Quote(f.string());
	auto result = FramesTest::RunCommand(command);
	ASSERT_EQ(result.status, 0);
	std::istringstream lines(result.output);
	for (auto& f : files) {
		SCOPED_TRACE(f.string());
		std::string line;
		ASSERT_TRUE(std::getline(lines, line));
		auto name = Name(*DatFile(f));
		if (line == "invalid") {
			EXPECT_EQ(name, "Eth1: Invalid Frame");
			continue;
		}
		std::string mine;
		for (std::size_t at = 0; (at = name.find("[VLAN ", at)) != std::string::npos; at += 6)
			mine += name.substr(at + 6, name.find(',', at) - at - 6) + " ";
		mine += name.substr(name.rfind("(0x") + 3, 4);
		EXPECT_EQ(mine, line);
	}
}

TEST_F(EthernetDiscoveryTest, HostileTrafficIsBounded) {
	LogCapture log;
	std::mt19937 random(7);
	for (int i = 0; i < 2000; ++i) {
		Bytes b(random() % 40);
		for (auto& byte : b)
			byte = static_cast<uint8_t>(random());
		if (b.size() >= 14 && i % 2)
			b[12] = 0x81, b[13] = 0x00;
		Traceable(b);
	}
	// 100,000 source addresses: at most the default bound of flows, one line about it.
	Bytes frame = arpBroadcast;
	for (uint32_t i = 0; i < 100000; ++i) {
		std::memcpy(frame.data() + 6, &i, sizeof(i));
		Traceable(frame);
	}
	EXPECT_EQ(processor->FlowCount(), 4096u);
	std::size_t limitLines = 0;
	for (auto& line : log.Tagged("EthernetDiscoveryProcessor"))
		limitLines += line.message.find("its limit") != std::string::npos;
	EXPECT_EQ(limitLines, 1u);
	EXPECT_EQ(Name(Bytes(5)), "Eth1: Invalid Frame");
	std::memcpy(frame.data() + 6, "\0\0\0\0", 4);
	EXPECT_NE(Traceable(frame), nullptr); // a known flow is still tagged
}

} // namespace
