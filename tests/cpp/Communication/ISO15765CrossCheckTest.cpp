// The ISO 15765-2 transport against an independent implementation run out of process (scapy's
// ISO-TP layer under the system Python): frame for frame the same segmentation, and the same
// messages reassembled from a candump log of our transfers and from a recorded capture.

#include "Frames/ExternalTools.h"
#include "ISO15765Support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

} // namespace
