// The PCAP reader and the buffer openers, on the shared captures checked against tshark and on
// hand-made files.
#include "Frames/CaptureTestSupport.h"

#include "Frames/BufferOpeners.h"
#include "Frames/EthernetFrame.h"
#include "Frames/PCAPBuffer.h"
#include "IO/Module.h"

namespace {

using FramesTest::CaptureFiles;
using FramesTest::ErrorOf;
using FramesTest::RunCommand;
using FramesTest::Quote;

constexpr int64_t unix2007 = 1167609600;

// A classic capture with the magic and records {seconds, fraction, bytes}, written in the byte
// order the magic is written in.
std::vector<uint8_t> PcapBytes(uint32_t magic, bool bigEndian, uint32_t linkType,
                               const std::vector<std::tuple<uint32_t, uint32_t, std::vector<uint8_t>>>& records) {
	std::vector<uint8_t> out;
	auto put32 = [&](uint32_t v) {
		for (int i = 0; i < 4; ++i)
			out.push_back(static_cast<uint8_t>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
	};
	auto put16 = [&](uint16_t v) {
		for (int i = 0; i < 2; ++i)
			out.push_back(static_cast<uint8_t>(bigEndian ? v >> (8 - 8 * i) : v >> (8 * i)));
	};
	put32(magic);
	put16(2);
	put16(4);
	put32(0);
	put32(0);
	put32(65535);
	put32(linkType);
	for (const auto& [seconds, fraction, bytes] : records) {
		put32(seconds);
		put32(fraction);
		put32(static_cast<uint32_t>(bytes.size()));
		put32(static_cast<uint32_t>(bytes.size()));
		out.insert(out.end(), bytes.begin(), bytes.end());
	}
	return out;
}

// The same capture with every header field byte-swapped (magic included).
std::vector<uint8_t> ByteSwapped(const std::vector<uint8_t>& file) {
	std::vector<uint8_t> out = file;
	auto swap32 = [&](std::size_t at) { std::reverse(out.begin() + at, out.begin() + at + 4); };
	auto swap16 = [&](std::size_t at) { std::reverse(out.begin() + at, out.begin() + at + 2); };
	swap32(0);
	swap16(4);
	swap16(6);
	for (std::size_t at : {8, 12, 16, 20})
		swap32(at);
	std::size_t at = 24;
	while (at + 16 <= file.size()) {
		uint32_t captured;
		std::memcpy(&captured, file.data() + at + 8, 4);
		for (std::size_t field = 0; field < 4; ++field)
			swap32(at + 4 * field);
		at += 16 + captured;
	}
	return out;
}

TEST_F(CaptureFiles, ScapyDoipAsTsharkReadsIt) {
	const auto path = Data("pcap_doip_uds/scapy__doip.pcap");
	auto buffer = Open(path);
	ASSERT_TRUE(buffer);
	EXPECT_TRUE(buffer->IsPrepared());
	EXPECT_EQ(buffer->NumberOfFrames(), 172u);
	EXPECT_EQ(buffer->TypeString(), "PCAP");
	EXPECT_EQ(buffer->FileName(), "scapy__doip.pcap");
	EXPECT_EQ(buffer->Identifer()->ToString(), "scapy__doip.pcap");
	EXPECT_EQ(buffer->ID(), "scapy__doip.pcap Buffer");
	auto networks = buffer->Networks();
	ASSERT_EQ(networks.size(), 1u);
	EXPECT_EQ(networks[0]->ToString(), "scapy__doip.pcap Ethernet");
	EXPECT_EQ(networks[0]->Type(), Frames::FrameType::Ethernet);
	auto first = Frames::InterfaceCast<Frames::EthernetFrame>(buffer->GetFrame(0));
	ASSERT_TRUE(first);
	EXPECT_EQ(first->Timestamp().NanosSince1Jan2007().count(), 438620681920332000);
	EXPECT_EQ(first->Data().size(), 82u);
	EXPECT_EQ(first->GetNetwork(), networks[0]);
	EXPECT_EQ(first->GetSource(), buffer->Identifer());
	EXPECT_EQ(first->Arbitrary(), 0);
	EXPECT_EQ(buffer->Duration().count(), 931178251000);

	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << *missing;
	const auto expected = FramesTest::TsharkRecords(path);
	ASSERT_EQ(expected.size(), 172u);
	EXPECT_EQ(FramesTest::Records(*buffer), expected);

	// Nanosecond, pcapng and byte-swapped copies give the same frames.
	const auto nsec = temp / "nsec.pcap", ng = temp / "copy.pcapng", swapped = temp / "swapped.pcap";
	ASSERT_EQ(RunCommand("editcap -F nsecpcap " + Quote(path.string()) + " " + Quote(nsec.string())).status, 0);
	ASSERT_EQ(RunCommand("editcap -F pcapng " + Quote(path.string()) + " " + Quote(ng.string())).status, 0);
	FramesTest::WriteFile(swapped, ByteSwapped(FramesTest::ReadFile(path)));
	for (const auto& copy : {nsec, ng, swapped}) {
		auto other = Open(copy);
		EXPECT_EQ(FramesTest::Records(*other), expected) << copy;
	}
}

struct CaptureCase {
	const char* file;
	uint64_t frames;
	int64_t duration; // -1: not checked
};

TEST_F(CaptureFiles, OtherDoipCaptures) {
	const CaptureCase cases[] = {
	    {"pcap_doip_uds/scapy__doip_functional_request.pcap", 27, 932954000},
	    {"pcap_doip_uds/scapy__multiple_doip_layers.pcap", 2, -1},
	    {"pcap_doip_uds/scapy__doip_ack.pcap", 1, 0},
	};
	for (const auto& c : cases) {
		auto buffer = Open(Data(c.file));
		EXPECT_EQ(buffer->NumberOfFrames(), c.frames) << c.file;
		if (c.duration >= 0)
			EXPECT_EQ(buffer->Duration().count(), c.duration) << c.file;
	}
}

// Each single-packet capture holds the frame of its .dat at 1 January 2024.
TEST_F(CaptureFiles, SinglePacketCapturesHoldTheirDatFrames) {
	int seen = 0;
	for (const char* dir : {"pcap_doip_uds", "pcap_someip"}) {
		for (const auto& entry : std::filesystem::directory_iterator(Data(dir))) {
			if (entry.path().extension() != ".pcap" || entry.path().filename().string().rfind("pcpp__", 0) != 0)
				continue;
			auto dat = entry.path();
			dat.replace_extension(".dat");
			std::ifstream in(dat);
			std::string hex;
			in >> hex;
			auto buffer = Open(entry.path());
			ASSERT_EQ(buffer->NumberOfFrames(), 1u) << entry.path();
			auto records = FramesTest::Records(*buffer);
			EXPECT_EQ(records[0].time, 532390400000000000) << entry.path();
			EXPECT_EQ(records[0].bytes, FramesTest::FromHex(hex)) << entry.path();
			++seen;
		}
	}
	EXPECT_GT(seen, 20);
}

// Every capture of the two folders has as many frames as capinfos counts.
TEST_F(CaptureFiles, FrameCountsEqualCapinfos) {
	if (::access("/usr/bin/capinfos", X_OK) != 0)
		GTEST_SKIP() << "/usr/bin/capinfos is not installed";
	for (const char* dir : {"pcap_doip_uds", "pcap_someip"}) {
		for (const auto& entry : std::filesystem::directory_iterator(Data(dir))) {
			const auto ext = entry.path().extension();
			if (ext != ".pcap" && ext != ".pcapng")
				continue;
			auto count = RunCommand("capinfos -c -M -T -r " + Quote(entry.path().string()));
			const auto tab = count.output.find('\t');
			ASSERT_NE(tab, std::string::npos) << count.output;
			const uint64_t expected = std::stoull(count.output.substr(tab + 1));
			std::shared_ptr<Frames::Buffer> buffer;
			const std::string error = ErrorOf([&] { buffer = Open(entry.path()); });
			if (!error.empty()) {
				EXPECT_EQ(error, "Only Ethernet PCAP files are supported") << entry.path();
				continue;
			}
			EXPECT_EQ(buffer->NumberOfFrames(), expected) << entry.path();
		}
	}
}

TEST_F(CaptureFiles, RefusesWhatItCannotRead) {
	for (const char* file : {"pcap_doip_uds/scapy__candump_uds_scanner.pcap", "pcap_doip_uds/scapy__gmlan_trace.pcap",
	                         "pcap_doip_uds/scapy__canfd.pcap"})
		EXPECT_EQ(ErrorOf([&] { Open(Data(file)); }), "Only Ethernet PCAP files are supported") << file;
	for (const char* file : {"pcap_doip_uds/scapy__doip.pcap.gz", "asc_blf/pythoncan__test_CanMessage.blf"}) {
		const auto path = Data(file).string();
		EXPECT_EQ(ErrorOf([&] { module->OpenBuffer(path); }), "No way to open " + path);
	}
}

TEST_F(CaptureFiles, TimestampsAndByteOrders) {
	const std::vector<uint8_t> bytes{1, 2, 3, 4, 5};
	struct Case {
		uint32_t magic;
		bool big;
		uint32_t seconds, fraction;
		int64_t expected;
	};
	const Case cases[] = {
	    {0xA1B2C3D4, false, unix2007 + 100, 250000, 100250000000},    // microseconds
	    {0xA1B23C4D, false, unix2007 + 100, 250000000, 100250000000}, // nanoseconds
	    {0xA1B2C3D4, true, unix2007 + 100, 250000, 100250000000},     // big-endian
	    {0xA1B23C4D, true, unix2007 + 100, 250000000, 100250000000},
	    {0xA1B2C3D4, false, 1000000000, 5, 5000}, // 2001: the fraction on top of 0
	};
	int n = 0;
	for (const auto& c : cases) {
		const auto path = temp / ("t" + std::to_string(n++) + ".pcap");
		FramesTest::WriteFile(path, PcapBytes(c.magic, c.big, 1, {{c.seconds, c.fraction, bytes}, {c.seconds, c.fraction, {}}}));
		auto buffer = Open(path);
		ASSERT_EQ(buffer->NumberOfFrames(), 2u);
		auto records = FramesTest::Records(*buffer);
		EXPECT_EQ(records[0].time, c.expected) << n;
		EXPECT_EQ(records[0].bytes, bytes) << n;
		EXPECT_TRUE(records[1].bytes.empty()) << n; // captured length 0
	}
	const auto headerOnly = temp / "empty.pcap";
	FramesTest::WriteFile(headerOnly, PcapBytes(0xA1B2C3D4, false, 1, {}));
	auto empty = Open(headerOnly);
	EXPECT_EQ(empty->NumberOfFrames(), 0u);
	EXPECT_EQ(empty->Duration().count(), 0);
	EXPECT_EQ(ErrorOf([&] { empty->GetFrame(0); }), "Read past the end?");
	const auto cooked = temp / "cooked.pcap";
	FramesTest::WriteFile(cooked, PcapBytes(0xA1B2C3D4, true, 113, {}));
	EXPECT_EQ(ErrorOf([&] { Open(cooked); }), "Only Ethernet PCAP files are supported");
}

// Frames share their chunk's memory: one kept frame, and a view of its bytes, stay whole after
// their chunk is evicted and the buffer is gone.
TEST_F(CaptureFiles, KeptFramesOutliveChunkAndBuffer) {
	const auto path = temp / "kept.pcap";
	std::vector<std::tuple<uint32_t, uint32_t, std::vector<uint8_t>>> records;
	for (uint8_t i = 0; i < 9; ++i)
		records.emplace_back(unix2007 + i, 0, std::vector<uint8_t>(60u + i, i));
	FramesTest::WriteFile(path, PcapBytes(0xA1B2C3D4, false, 1, records));
	auto buffer = OpenWith<Frames::PCAPBuffer>(path, 2);
	auto kept = Frames::InterfaceCast<Frames::EthernetFrame>(buffer->GetFrame(3));
	ASSERT_TRUE(kept);
	const Core::BytesView view = kept->Data();
	for (uint64_t i = 0; i < buffer->NumberOfFrames(); ++i)
		buffer->GetFrame(i);
	buffer.reset();
	auto clone = Frames::InterfaceCast<Frames::EthernetFrame>(kept->Clone());
	kept.reset();
	EXPECT_EQ(std::vector<uint8_t>(view.begin(), view.end()), std::vector<uint8_t>(63, 3));
	EXPECT_EQ(clone->Data().size(), 63u);
	EXPECT_EQ(clone->Timestamp().NanosSince1Jan2007().count(), 3000000000);
}

TEST_F(CaptureFiles, IdentifiersOfTwoOpenings) {
	const auto path = temp / "trace.pcap";
	FramesTest::WriteFile(path, PcapBytes(0xA1B2C3D4, false, 1, {{unix2007, 0, {1}}}));
	std::filesystem::create_directories(temp / "other");
	FramesTest::WriteFile(temp / "other" / "trace.pcap", FramesTest::ReadFile(path));
	auto a = Open(path);
	auto b = OpenWith<Frames::PCAPBuffer>(temp / "other" / "trace.pcap", 10);
	EXPECT_EQ(a->Networks()[0]->ToString(), "trace.pcap Ethernet");
	EXPECT_TRUE(a->Identifer()->Equals(*b->Identifer()));         // by file name
	EXPECT_FALSE(a->Networks()[0]->Equals(*b->Networks()[0]));    // by source object
	EXPECT_TRUE(a->Networks()[0]->Equals(*a->GetFrame(0)->GetNetwork()));
}

TEST_F(CaptureFiles, OpenersChooseByExtension) {
	// "builtin:/" needs a built-in root; any directory will do (the first one set holds).
	IO::Module::SetBuiltInFilesystemRootOverride(std::filesystem::temp_directory_path().string());
	auto openers = module->BufferOpeners();
	ASSERT_EQ(openers.size(), 4u);
	const std::vector<std::string> ids{"PCAPBufferOpener", "PCAPNGBufferOpener", "ASCBufferOpener", "QMBBufferOpener"};
	const std::vector<std::string> types{"PCAP", "PCAPNG", "ASC", "QMB"};
	for (std::size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(openers[i]->ID(), ids[i]);
		EXPECT_EQ(openers[i]->TypeString(), types[i]);
		EXPECT_EQ(openers[i]->GetTypeInfo(), typeid(Frames::BufferOpener));
		EXPECT_TRUE(module->HasChildWithID(ids[i]));
	}
	struct Case {
		const char* path;
		int accepts; // index of the one opener that accepts, or -1
	};
	const Case cases[] = {{"trace.pcap", 0},       {"TRACE.PCAP", 0},          {"trace.PcAp", 0},  {"/no/such/dir/trace.pcapng", 1},
	                      {"trace.pcap.gz", -1},   {"trace", -1},              {"trace.", -1},     {"builtin:/x/demo.asc", 2},
	                      {"log.qmb", 3},          {"trace.p\xC3\xA7ap", -1}};
	for (const auto& c : cases)
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(openers[i]->CanOpen(c.path), i == c.accepts) << c.path << " " << ids[i];
	// Open reads nothing: a missing file fails when the task runs.
	auto task = module->OpenBuffer((temp / "missing.pcap").string());
	ASSERT_TRUE(task);
	EXPECT_FALSE(ErrorOf([&] { task->Execute(); }).empty());
	// The QMB opener's task reads the file: a missing one fails when it runs.
	auto qmb = module->OpenBuffer((temp / "log.qmb").string());
	EXPECT_NE(ErrorOf([&] { qmb->Execute(); }).find("log.qmb"), std::string::npos);
}

} // namespace
