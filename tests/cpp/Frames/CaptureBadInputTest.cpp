// Capture files cut short or full of noise: a clear error, or empty entries with one Warning
// each, never a crash, a hang or an allocation beyond the file (run under AddressSanitizer and
// UBSan as well).
#include "Frames/CaptureTestSupport.h"

#include <random>

namespace {

using FramesTest::CaptureFiles;

// Opens the file and reads every frame; answers how it went: "" when it opened, else the error.
// Entries may be empty only with a Warning each.
std::string OpenAndReadAll(CaptureFiles& test, Frames::ModuleImpl& module, const std::filesystem::path& path) {
	(void)test;
	FramesTest::LogCapture warnings("ASC");
	std::shared_ptr<Frames::Buffer> buffer;
	try {
		buffer = module.OpenBuffer(path.string())->Execute();
	} catch (const std::exception& e) {
		const std::string what = e.what();
		EXPECT_FALSE(what.empty()) << path;
		return what;
	}
	std::size_t empty = 0;
	for (uint64_t i = 0; i < buffer->NumberOfFrames(); ++i) {
		std::shared_ptr<Frames::NetworkEvent> frame;
		try {
			frame = buffer->GetFrame(i);
		} catch (const std::exception& e) {
			// Only an interface never described may fail a whole pcapng chunk.
			EXPECT_EQ(buffer->TypeString(), "PCAPNG") << path << ": " << e.what();
			return "";
		}
		empty += frame == nullptr;
	}
	EXPECT_EQ(warnings.Lines().size(), empty) << path;
	return "";
}

TEST_F(CaptureFiles, TruncatedFiles) {
	const char* files[] = {"pcap_doip_uds/scapy__doip_functional_request.pcap", "pcap_doip_uds/pcpp__doipPackets.pcapng",
	                       "pcap_someip/pcpp__SomeIpSd.pcapng", "asc_blf/pythoncan__logfile.asc",
	                       "asc_blf/pythoncan__test_CanFdMessage.asc"};
	for (const char* file : files) {
		const auto source = Data(file);
		const auto bytes = FramesTest::ReadFile(source);
		const auto cut = temp / source.filename();
		int refused = 0;
		for (std::size_t length = 0; length < bytes.size(); length += length < 64 ? 1 : 7) {
			FramesTest::WriteFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
			refused += !OpenAndReadAll(*this, *module, cut).empty();
		}
		EXPECT_GT(refused, 0) << file;
	}
}

TEST_F(CaptureFiles, NoiseBehindEachMagic) {
	const std::vector<std::pair<std::string, std::vector<uint8_t>>> magics{
	    {"a.pcap", {0xD4, 0xC3, 0xB2, 0xA1}},
	    {"a.pcap", {0x4D, 0x3C, 0xB2, 0xA1}},
	    {"a.pcap", {0xA1, 0xB2, 0xC3, 0xD4}},
	    {"a.pcap", {0xA1, 0xB2, 0x3C, 0x4D}},
	    {"a.pcapng", {0x0A, 0x0D, 0x0D, 0x0A, 0x1C, 0, 0, 0, 0x4D, 0x3C, 0x2B, 0x1A, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1C, 0, 0, 0}},
	    {"a.pcapng", {0x0A, 0x0D, 0x0D, 0x0A, 0, 0, 0, 0x1C, 0x1A, 0x2B, 0x3C, 0x4D, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1C}},
	};
	std::mt19937 random(42);
	for (const auto& [name, magic] : magics) {
		for (int round = 0; round < 150; ++round) {
			auto bytes = magic;
			if (name == "a.pcap") { // a valid Ethernet header, then noise
				const bool big = magic[0] == 0xA1;
				const std::vector<uint8_t> rest = big ? std::vector<uint8_t>{0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1}
				                                      : std::vector<uint8_t>{2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
				bytes.insert(bytes.end(), rest.begin(), rest.end());
			}
			const std::size_t noise = random() % 400;
			for (std::size_t i = 0; i < noise; ++i)
				bytes.push_back(static_cast<uint8_t>(random() % 4 == 0 ? random() % 8 : random()));
			FramesTest::WriteFile(temp / name, bytes);
			OpenAndReadAll(*this, *module, temp / name);
		}
	}
	// ASC: a valid header, then lines of noise made of the characters the lines are made of.
	const std::string alphabet = " 0123456789abcdefABCDEFxrdRTx.:CANFDETHBegin/\n";
	for (int round = 0; round < 300; ++round) {
		std::string text = round % 2 ? "date x\nbase dec timestamps relative\ninternal events logged\n"
		                             : "date x\nbase hex timestamps absolute\ninternal events logged\n";
		const std::size_t noise = random() % 600;
		for (std::size_t i = 0; i < noise; ++i)
			text += alphabet[random() % alphabet.size()];
		if (round % 3 == 0)
			text += "\nBegin Triggerblock Sat Sep 30 " + std::to_string(random()) + ":99:99.9 " + std::to_string(random());
		FramesTest::WriteText(temp / "a.asc", text);
		OpenAndReadAll(*this, *module, temp / "a.asc");
	}
}

// Lengths that promise more than the file holds are refused before anything is allocated.
TEST_F(CaptureFiles, HugeLengthsAreRefused) {
	std::vector<uint8_t> pcap{0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
	const std::vector<uint8_t> record{0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF};
	pcap.insert(pcap.end(), record.begin(), record.end());
	FramesTest::WriteFile(temp / "huge.pcap", pcap);
	const std::string error = OpenAndReadAll(*this, *module, temp / "huge.pcap");
	EXPECT_NE(error.find("Unable to read 4294967280 bytes from"), std::string::npos) << error;
}

// Times past the range of a timestamp, or no number at all, leave their entries empty.
TEST_F(CaptureFiles, AscTimesOutOfRange) {
	FramesTest::WriteText(temp / "times.asc", "date x\nbase hex timestamps absolute\ninternal events logged\n"
	                                          "Begin Triggerblock Sat Sep 30 15:06:13.191 2017\n"
	                                          "9.1e9 1 10 Rx d 0\n9e10 1 10 Rx d 0\nnan 1 10 Rx d 0\n-inf 1 10 Rx d 0\n"
	                                          "x 1 10 Rx d 0\n1.5 1 10 Rx d 0\n");
	FramesTest::LogCapture warnings("ASC");
	auto buffer = Open(temp / "times.asc");
	ASSERT_EQ(buffer->NumberOfFrames(), 6u);
	for (uint64_t i = 0; i < 5; ++i)
		EXPECT_EQ(buffer->GetFrame(i), nullptr) << i;
	EXPECT_NE(buffer->GetFrame(5), nullptr);
	EXPECT_EQ(warnings.Lines().size(), 5u);
	EXPECT_EQ(FramesTest::ErrorOf([&] { buffer->Duration(); }), "Could not read first frame of buffer");
}

} // namespace
