// The ISO 15765-2 transport against an independent implementation run out of process (scapy's
// ISO-TP layer under the system Python): frame for frame the same segmentation, and the same
// messages reassembled from a candump log of our transfers and from a recorded capture.

#include "Frames/ExternalTools.h"
#include "CANCaptureFile.h"
#include "ISO15765Support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>

namespace {

using namespace ISOTP;
using FramesTest::Quote;
using FramesTest::RunCommand;
using FramesTest::SystemPython;

constexpr const char* ScapyPrologue =
    "import sys\n"
    "from scapy.all import conf\n"
    "conf.contribs['ISOTP'] = {'use-can-isotp-kernel-module': False}\n"
    "from scapy.contrib.isotp import ISOTP, ISOTPMessageBuilder\n"
    "from scapy.layers.can import CandumpReader\n";

std::string Scapy(const std::string& body) {
	auto result = RunCommand(std::string(SystemPython) + " -c " + Quote(std::string(ScapyPrologue) + body));
	EXPECT_EQ(result.status, 0) << body;
	return result.output;
}

std::string Lower(const std::vector<uint8_t>& bytes) {
	std::string text;
	char b[3];
	for (auto byte : bytes) {
		std::snprintf(b, sizeof(b), "%02x", byte);
		text += b;
	}
	return text;
}

class ISO15765CrossCheckTest : public ::testing::Test {
protected:
	void SetUp() override {
		if (auto missing = FramesTest::PythonModuleMissing("scapy.contrib.isotp"))
			GTEST_SKIP() << *missing;
	}
};

TEST_F(ISO15765CrossCheckTest, SegmentationMatchesScapyFrameForFrame) {
	for (std::size_t length : {3u, 20u, 4095u, 4096u}) {
		SCOPED_TRACE(length);
		Harness h;
		h.AddTester();
		h.Request(Counting(length));
		h.Run();
		std::string ours;
		for (const auto& f : h.link->sent)
			ours += Lower(f.data) + "\n";
		const auto theirs = Scapy("for f in ISOTP(bytes(i & 0xFF for i in range(" + std::to_string(length) +
		                          ")), rx_id=0x7E0).fragment():\n    print(bytes(f.data).hex())\n");
		EXPECT_EQ(ours, theirs);
	}
}

TEST_F(ISO15765CrossCheckTest, ScapyReassemblesACandumpLogOfOurTransfers) {
	const auto log = std::filesystem::temp_directory_path() / ("isotp-" + std::to_string(::getpid()) + ".log");
	std::ofstream out(log);
	std::string expected;
	double time = 0;
	for (std::size_t length : {3u, 20u, 300u, 4095u, 4096u}) {
		Harness h;
		h.AddTester();
		h.Request(Counting(length));
		h.Run();
		for (const auto& f : h.link->sent) {
			char stamp[64];
			std::snprintf(stamp, sizeof(stamp), "(%.6f) vcan0 %03X#", time += 0.0001, f.id);
			out << stamp << Lower(f.data) << "\n";
		}
		expected += Lower(Counting(length)) + "\n";
	}
	out.close();
	const auto theirs = Scapy("b = ISOTPMessageBuilder(use_ext_address=False)\n"
	                          "for p in CandumpReader(" + Quote(log.string()) + "):\n    b.feed(p)\n"
	                          "while b.count:\n    print(bytes(b.pop().data).hex())\n");
	std::filesystem::remove(log);
	EXPECT_EQ(theirs, expected);
}

TEST_F(ISO15765CrossCheckTest, ARecordedConversationIsFollowedPassivelyAsScapyReadsIt) {
	const auto path = FramesTest::SharedTestData("pcap_doip_uds/scapy__candump_uds_scanner.pcap");
	if (!path)
		GTEST_SKIP() << "the shared capture scapy__candump_uds_scanner.pcap is not there";
	const auto frames = ReadCANCapture(path->string());
	ASSERT_GT(frames.size(), 9000u);

	Harness h;
	const auto T = NAT::PhysicalClassicalCAN11Bit;
	h.transport->AddRxNormalAddress(MessageType::Diagnostics, 1, 0x651, T, 2, 0x641, T, std::nullopt, 0, 0);
	h.transport->AddRxNormalAddress(MessageType::Diagnostics, 2, 0x641, T, 1, 0x651, T, std::nullopt, 0, 0);
	for (uint16_t ta : {2, 1})
		h.transport->N_ChangeParameters_request(MessageType::Diagnostics, ta == 2 ? 1 : 2, ta, 1, std::nullopt,
		                                        ISO15765_2::Parameters::Passive, 1);
	std::map<std::string, std::string> ours;
	auto handle = h.transport->N_USData_indication.Add(
	    [&](MessageType, uint16_t, uint16_t ta, uint8_t, std::optional<uint16_t>, Core::BytesView data, uint32_t,
	        uint8_t result) {
		    if (result == 0)
			    ours[ta == 2 ? "641" : "651"] += Lower({data.begin(), data.end()}) + "\n";
	    });
	const auto log = std::filesystem::temp_directory_path() / ("isotp-capture-" + std::to_string(::getpid()) + ".log");
	std::ofstream out(log);
	for (const auto& [id, data] : frames) {
		h.link->Receive(id & 0x1FFFFFFF, data,
		                id & 0x80000000 ? FrameFormats::ClassicalExtended : FrameFormats::ClassicalBase);
		h.scheduler->Tick();
		char head[48];
		std::snprintf(head, sizeof(head), id & 0x80000000 ? "(0.0) vcan0 %08X#" : "(0.0) vcan0 %03X#", id & 0x1FFFFFFF);
		out << head << Lower(data) << "\n";
	}
	out.close();
	EXPECT_TRUE(h.link->sent.empty());
	const auto theirs = Scapy("b = ISOTPMessageBuilder(use_ext_address=False)\n"
	                          "for p in CandumpReader(" + Quote(log.string()) + "):\n    b.feed(p)\n"
	                          "while b.count:\n    m = b.pop()\n    print('%X %s' % (m.rx_id, bytes(m.data).hex()))\n");
	std::filesystem::remove(log);
	std::map<std::string, std::string> scapy;
	std::istringstream lines(theirs);
	for (std::string line; std::getline(lines, line);)
		scapy[line.substr(0, line.find(' '))] += line.substr(line.find(' ') + 1) + "\n";
	for (const char* id : {"641", "651"}) {
		SCOPED_TRACE(id);
		EXPECT_EQ(std::count(ours[id].begin(), ours[id].end(), '\n'), id == std::string("641") ? 2698 : 2679);
		EXPECT_EQ(ours[id], scapy[id]);
	}
}

} // namespace
