// The ASC reader: the shared logs (counts and decoded frames, cross-checked with python-can run
// out of process), hand-made logs for each line class, and the basic CAN frame it makes.
#include "Frames/CaptureTestSupport.h"

#include "Frames/ASCBuffer.h"
#include "Frames/BasicCANFrame.h"
#include "Frames/EthernetFrame.h"

#include <map>
#include <set>

namespace {

using FramesTest::CaptureFiles;
using FramesTest::ErrorOf;
using FramesTest::Quote;

std::shared_ptr<Frames::CANFrame> CAN(const std::shared_ptr<Frames::NetworkEvent>& event) {
	return Frames::InterfaceCast<Frames::CANFrame>(event);
}

std::vector<uint8_t> Bytes(const Frames::Frame& frame) { return frame.Data().ToVector(); }

const std::string header = "date Sam Sep 30 15:06:13.191 2017\nbase hex  timestamps absolute\ninternal events logged\n";

struct CountCase {
	const char* file;
	uint64_t counted, decoded;
};

TEST_F(CaptureFiles, AscCountsOfTheSharedLogs) {
	const CountCase cases[] = {
	    {"pythoncan__issue_1256.asc", 1457, 1457},          {"pythoncan__issue_1299.asc", 4, 3},
	    {"pythoncan__logfile.asc", 17, 16},                 {"pythoncan__logfile_errorframes.asc", 9, 9},
	    {"pythoncan__single_frame.asc", 1, 1},              {"pythoncan__test_CanFdMessage.asc", 3, 3},
	    {"pythoncan__test_CanFdMessage64.asc", 2, 2},       {"pythoncan__test_CanFdRemoteMessage.asc", 1, 1},
	    {"pythoncan__test_CanMessage.asc", 2, 2},           {"pythoncan__test_CanErrorFrames.asc", 1, 0},
	    {"pythoncan__test_CanRemoteMessage.asc", 3, 3},
	};
	for (const auto& c : cases) {
		FramesTest::LogCapture warnings("ASC");
		auto buffer = Open(Data(std::string("asc_blf/") + c.file));
		EXPECT_EQ(buffer->TypeString(), "ASC");
		EXPECT_EQ(buffer->NumberOfFrames(), c.counted) << c.file;
		uint64_t decoded = 0;
		for (uint64_t i = 0; i < buffer->NumberOfFrames(); ++i)
			decoded += buffer->GetFrame(i) != nullptr;
		EXPECT_EQ(decoded, c.decoded) << c.file;
		EXPECT_EQ(warnings.Lines().size(), c.counted - c.decoded) << c.file; // one Warning per empty slot
	}
}

TEST_F(CaptureFiles, AscDecodesTheSharedLogs) {
	{
		FramesTest::LogCapture warnings("ASC");
		auto buffer = Open(Data("asc_blf/pythoncan__issue_1299.asc"));
		EXPECT_EQ(buffer->GetFrame(2), nullptr);
		ASSERT_TRUE(CAN(buffer->GetFrame(3)));
		EXPECT_EQ(CAN(buffer->GetFrame(3))->ArbID(), 0xF4u);
		ASSERT_EQ(warnings.Lines().size(), 1u);
		EXPECT_EQ(warnings.Lines()[0].rfind("Failed to read frame 2: ", 0), 0u) << warnings.Lines()[0];
	}
	{
		auto single = CAN(Open(Data("asc_blf/pythoncan__single_frame.asc"))->GetFrame(0));
		ASSERT_TRUE(single);
		EXPECT_EQ(single->ArbID(), 0x123u);
		EXPECT_TRUE(single->IsExtended());
		EXPECT_EQ(single->DLC(), 0x40);
		EXPECT_EQ(single->Data().size(), 64u);
	}
	{
		auto buffer = Open(Data("asc_blf/pythoncan__test_CanFdMessage.asc"));
		auto asc = std::dynamic_pointer_cast<Frames::ASCBuffer>(buffer);
		ASSERT_TRUE(asc);
		EXPECT_EQ(asc->StartTime().NanosSince1Jan2007().count(), 339174373191000000);
		EXPECT_EQ(buffer->GetFrame(0)->Timestamp().NanosSince1Jan2007().count(), 339174403196021000);
		const bool brs[] = {true, false, true};
		for (int i = 0; i < 3; ++i) {
			auto frame = CAN(buffer->GetFrame(i));
			ASSERT_TRUE(frame);
			EXPECT_TRUE(frame->IsCANFD()) << i;
			EXPECT_EQ(frame->BaudrateSwitch(), brs[i]) << i;
		}
		EXPECT_EQ(CAN(buffer->GetFrame(2))->ArbID(), 0x30Au); // with a symbolic name
		EXPECT_EQ(Bytes(*CAN(buffer->GetFrame(2))), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
		auto networks = buffer->Networks();
		ASSERT_EQ(networks.size(), 3u);
		EXPECT_EQ(networks[0]->ToString(), "pythoncan__test_CanFdMessage.asc 1");
		EXPECT_EQ(networks[0]->Type(), Frames::FrameType::CAN);
	}
	{
		auto buffer = Open(Data("asc_blf/pythoncan__test_CanFdMessage64.asc"));
		for (int i = 0; i < 2; ++i) {
			auto frame = CAN(buffer->GetFrame(i));
			ASSERT_TRUE(frame);
			EXPECT_EQ(frame->DLC(), 15);
			EXPECT_EQ(frame->Data().size(), 64u);
			EXPECT_FALSE(frame->IsCANFD()); // the line's flags decide
		}
	}
	{
		auto frame = CAN(Open(Data("asc_blf/pythoncan__test_CanFdRemoteMessage.asc"))->GetFrame(0));
		ASSERT_TRUE(frame);
		EXPECT_EQ(frame->ArbID(), 0x50005u);
		EXPECT_TRUE(frame->IsExtended());
		EXPECT_EQ(frame->DLC(), 5);
		EXPECT_TRUE(frame->Data().empty());
	}
	{
		auto buffer = Open(Data("asc_blf/pythoncan__test_CanRemoteMessage.asc"));
		const uint32_t ids[] = {0x100, 0x200, 0x300};
		const uint8_t dlcs[] = {0, 0, 8};
		for (int i = 0; i < 3; ++i) {
			auto frame = CAN(buffer->GetFrame(i));
			ASSERT_TRUE(frame);
			EXPECT_TRUE(frame->IsRemote());
			EXPECT_EQ(frame->ArbID(), ids[i]);
			EXPECT_EQ(frame->DLC(), dlcs[i]);
			EXPECT_TRUE(frame->Data().empty());
		}
	}
	// Without a seven-field trigger line the start is the time of opening.
	for (const char* file : {"asc_blf/pythoncan__issue_1256.asc", "asc_blf/pythoncan__issue_1299.asc"}) {
		const auto before = Runtime::Timestamp::Now();
		auto asc = std::dynamic_pointer_cast<Frames::ASCBuffer>(Open(Data(file)));
		const auto after = Runtime::Timestamp::Now();
		EXPECT_GE(asc->StartTime().NanosSince1Jan2007(), before.NanosSince1Jan2007()) << file;
		EXPECT_LE(asc->StartTime().NanosSince1Jan2007(), after.NanosSince1Jan2007()) << file;
	}
}

// A relative decimal log read in chunks of 2: frame F lies at the start plus the times of 0..F.
TEST_F(CaptureFiles, AscRelativeDecimalInChunks) {
	const auto path = temp / "rel.asc";
	FramesTest::WriteText(path, "date Wed Jun 17 09:54:05 2020\nbase dec  timestamps relative\nno internal events logged\n"
	                            "Begin Triggerblock Wed Jun 17 09:54:05.5 2020\n"
	                            "0.5 1 419 Rx d 2 1 255\n"
	                            "   0.25 1 ErrorFrame\n"
	                            "0.25 1 1A3x Rx d 2 1 255\n" // not decimal: no frame
	                            "1.0 2 100x Rx d 1 16\n"
	                            "// a comment\n"
	                            "0.125 1 7 Tx d 0\n"
	                            "2 1 8 Tx d 0\n"
	                            "0.001 1 9 Tx d 0\n");
	auto buffer = OpenWith<Frames::ASCBuffer>(path, 2);
	auto asc = std::dynamic_pointer_cast<Frames::ASCBuffer>(buffer);
	ASSERT_EQ(buffer->NumberOfFrames(), 5u);
	// 2020-06-17 09:54:05.500 UTC: ".5" is half a second.
	const int64_t start = (1592387645ll - 1167609600ll) * 1000000000 + 500000000;
	EXPECT_EQ(asc->StartTime().NanosSince1Jan2007().count(), start);
	const double times[] = {0.5, 1.0, 0.125, 2, 0.001};
	double sum = 0;
	for (uint64_t f = 0; f < 5; ++f) {
		sum += times[f];
		auto frame = CAN(buffer->GetFrame(f));
		ASSERT_TRUE(frame) << f;
		EXPECT_EQ(frame->Timestamp().NanosSince1Jan2007().count(), start + int64_t(sum * 1e9)) << f;
	}
	auto first = CAN(buffer->GetFrame(0));
	EXPECT_EQ(first->ArbID(), 419u);
	EXPECT_EQ(Bytes(*first), (std::vector<uint8_t>{1, 255}));
	auto extended = CAN(buffer->GetFrame(1));
	EXPECT_TRUE(extended->IsExtended());
	EXPECT_EQ(extended->ArbID(), 100u);
	EXPECT_EQ(buffer->Networks().size(), 2u);
}

TEST_F(CaptureFiles, AscKeptFrameOutlivesChunkAndBuffer) {
	const auto path = temp / "kept.asc";
	FramesTest::WriteText(path, header + "0.1 1 100 Rx d 2 01 02\n0.2 1 101 Rx d 3 0A 0B 0C\n0.3 1 102 Rx d 1 FF\n");
	auto buffer = OpenWith<Frames::ASCBuffer>(path, 1);
	auto kept = CAN(buffer->GetFrame(1));
	ASSERT_TRUE(kept);
	const Core::BytesView view = kept->Data();
	for (uint64_t i = 0; i < buffer->NumberOfFrames(); ++i)
		buffer->GetFrame(i);
	buffer.reset();
	kept.reset();
	EXPECT_EQ(std::vector<uint8_t>(view.begin(), view.end()), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C}));
}

TEST_F(CaptureFiles, AscLineClasses) {
	const auto path = temp / "lines.asc";
	FramesTest::WriteText(path, header +
	                                "Begin Triggerblock Wed Jun 17 09:54:05.123 2020\n"
	                                "0.5 1 1A3x Rx d 2 01 FF\n"
	                                "0.6 ETH 1 Rx 3:0A0B0C\n"
	                                "0.7 ETH 1 Rx 4:0A0B0C\n"
	                                "0.8 ETH 1 Rx 3:0A0B0C \n" // six fields: no frame
	                                "0.9 CANFD 2 Rx 100 1 0 8 8 01 02 03 04 05 06 07 08 0 0 1000 0 0\n"
	                                "1.0 CANFD 2 Rx 100 Name 1 0 8 8 01 02 03 04 05 06 07 08 0 0 1000 0 0\n"
	                                "1.1 CANFD 2 Rx 101 0 0 9 12 01 02 03 04 05 06 07 08 09 0A 0B 0C 0 0 0 0 0\n"
	                                "1.2 1 ErrorFrame\n"
	                                "1.3 LIN 1 Rx 10 2 00 11\n"
	                                "1.4 1 7FF Rx d 8 01 02 03 04 05 06 07\n" // DLC 8, seven bytes
	                                "Begin Triggerblock Thu Jun 18 09:54:05.123 2020\n"
	                                "1.5 1 7FF Tx r\n"
	                                "End TriggerBlock\n");
	FramesTest::LogCapture warnings("ASC");
	auto buffer = Open(path);
	auto asc = std::dynamic_pointer_cast<Frames::ASCBuffer>(buffer);
	const int64_t start = (1592387645ll - 1167609600ll) * 1000000000 + 123000000; // the first trigger block
	EXPECT_EQ(asc->StartTime().NanosSince1Jan2007().count(), start);
	ASSERT_EQ(buffer->NumberOfFrames(), 8u);
	auto can = CAN(buffer->GetFrame(0));
	ASSERT_TRUE(can);
	EXPECT_EQ(can->ArbID(), 0x1A3u);
	EXPECT_TRUE(can->IsExtended());
	EXPECT_EQ(can->DLC(), 2);
	EXPECT_EQ(Bytes(*can), (std::vector<uint8_t>{0x01, 0xFF}));
	EXPECT_EQ(can->Timestamp().NanosSince1Jan2007().count(), start + 500000000);
	auto eth3 = Frames::InterfaceCast<Frames::EthernetFrame>(buffer->GetFrame(1));
	ASSERT_TRUE(eth3);
	EXPECT_EQ(Bytes(*eth3), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C}));
	auto eth4 = Frames::InterfaceCast<Frames::EthernetFrame>(buffer->GetFrame(2));
	ASSERT_TRUE(eth4);
	EXPECT_TRUE(eth4->Data().empty());
	// CAN and Ethernet lines of channel 1 share one network, typed by the first line.
	EXPECT_EQ(eth3->GetNetwork(), can->GetNetwork());
	EXPECT_EQ(can->GetNetwork()->Type(), Frames::FrameType::CAN);
	auto plain = CAN(buffer->GetFrame(3)), named = CAN(buffer->GetFrame(4)), notFD = CAN(buffer->GetFrame(5));
	ASSERT_TRUE(plain && named && notFD);
	for (const auto& fd : {plain, named}) {
		EXPECT_TRUE(fd->IsCANFD());
		EXPECT_TRUE(fd->BaudrateSwitch());
		EXPECT_EQ(fd->DLC(), 8);
		EXPECT_EQ(Bytes(*fd), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
	}
	EXPECT_FALSE(notFD->IsCANFD());
	EXPECT_EQ(notFD->DLC(), 9);
	EXPECT_EQ(notFD->Data().size(), 12u);
	EXPECT_EQ(buffer->GetFrame(6), nullptr); // seven bytes for DLC 8
	auto remote = CAN(buffer->GetFrame(7));
	ASSERT_TRUE(remote);
	EXPECT_TRUE(remote->IsRemote());
	EXPECT_EQ(remote->ArbID(), 0x7FFu);
	ASSERT_EQ(warnings.Lines().size(), 1u);
	EXPECT_EQ(warnings.Lines()[0].rfind("Failed to read frame 6: ", 0), 0u) << warnings.Lines()[0];

	// Two openings of one file: equal texts, unequal networks.
	auto again = Open(path);
	EXPECT_EQ(again->Networks()[0]->ToString(), buffer->Networks()[0]->ToString());
	EXPECT_FALSE(again->Networks()[0]->Equals(*buffer->Networks()[0]));
}

TEST(AscFields, SplitAtBlanks) {
	const std::string pad70(70, ' ');
	const std::string longField(100, 'A');
	struct Case {
		std::string line;
		std::size_t most;
		std::vector<std::string> fields;
	} cases[] = {
	    {"", std::string_view::npos, {}},
	    {" ", std::string_view::npos, {""}},
	    {" 0.5 1  7FF Rx", std::string_view::npos, {"0.5", "1", "7FF", "Rx"}},
	    {"a b ", std::string_view::npos, {"a", "b", ""}},
	    {"a" + pad70 + "b" + pad70, std::string_view::npos, {"a", "b", ""}},  // blank runs across 64-byte steps
	    {std::string(62, ' ') + "xyz q", std::string_view::npos, {"xyz", "q"}}, // a field across a step
	    {longField + " " + longField, std::string_view::npos, {longField, longField}},
	    {"a b c d ", 2, {"a", "b"}},
	    {"a b", 2, {"a", "b"}},
	};
	std::vector<std::string_view> fields;
	for (const auto& c : cases) {
		Frames::ASCBuffer::SplitFields(c.line, fields, c.most);
		EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields) << '"' << c.line << '"';
	}
}

TEST_F(CaptureFiles, AscRefusesBadHeaders) {
	const char* bad[] = {
	    "",
	    "data Sam Sep 30\nbase hex timestamps absolute\ninternal events logged\n",
	    "date Sam Sep 30\nbas hex timestamps absolute\ninternal events logged\n",
	    "date Sam Sep 30\nbase hex timestamps absolute\ninternal events\n",
	    "date Sam Sep 30\nbase hex timestamps absolute\n",
	};
	for (const char* text : bad) {
		FramesTest::WriteText(temp / "bad.asc", text);
		EXPECT_EQ(ErrorOf([&] { Open(temp / "bad.asc"); }), "Invalid ASC file") << text;
	}
	// With a byte-order mark, and a file of exactly two chunks.
	std::string text = "\xEF\xBB\xBF" + header;
	for (int i = 0; i < 4; ++i)
		text += "0." + std::to_string(i) + " 1 10 Rx d 1 0" + std::to_string(i) + "\n";
	FramesTest::WriteText(temp / "bom.asc", text);
	auto buffer = OpenWith<Frames::ASCBuffer>(temp / "bom.asc", 2);
	EXPECT_EQ(buffer->NumberOfFrames(), 4u);
	EXPECT_EQ(Bytes(*CAN(buffer->GetFrame(3))), std::vector<uint8_t>{3});
	EXPECT_EQ(ErrorOf([&] { buffer->GetFrame(4); }), "Read past the end?");
}

TEST(BasicCANFrame, ClonesShareBytesNotState) {
	auto source = Frames::BufferFileSourceIdentifier::New("a.asc");
	auto network = std::make_shared<Frames::ASCNetworkIdentifier>(source, "1", Frames::FrameType::CAN);
	const auto data = Core::BytesView::Copy("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
	auto frame = std::make_shared<Frames::BasicCANFrame>(data, Runtime::Timestamp(std::chrono::nanoseconds(5)), source, network,
	                                                     0x1ABCDE, 7, 15,
	                                                     Frames::BasicCANFrame::Extended | Frames::BasicCANFrame::CANFD);
	EXPECT_EQ(frame->GetTypeInfo(), typeid(Frames::CANFrame));
	EXPECT_EQ(frame->GetType(), Frames::FrameType::CAN);
	EXPECT_TRUE(frame->CountsAsTraffic());
	EXPECT_EQ(frame->DLC(), 15);
	EXPECT_EQ(frame->Data().size(), 8u);
	auto clone = CAN(frame->Clone());
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->ArbID(), 0x1ABCDEu);
	EXPECT_TRUE(clone->IsExtended() && clone->IsCANFD() && !clone->IsRemote() && !clone->BaudrateSwitch());
	EXPECT_EQ(clone->Data().data(), frame->Data().data());
	EXPECT_EQ(clone->Data().Owner(), data.Owner());
	EXPECT_EQ(clone->GetSource(), source);
	EXPECT_EQ(clone->GetNetwork(), network);
	EXPECT_EQ(clone->Arbitrary(), 7);
	clone->SetTimestamp(Runtime::Timestamp(std::chrono::nanoseconds(9)));
	clone->SetArbitrary(0x1234);
	EXPECT_EQ(frame->Timestamp().NanosSince1Jan2007().count(), 5);
	EXPECT_EQ(frame->Arbitrary(), 7);
}

// python-can's ASCReader, out of process: per message, in file order.
const char* const pythonCanDump = R"PY(
import sys, can
for m in can.ASCReader(sys.argv[1], relative_timestamp=True):
    if m.is_error_frame:
        continue
    print("%x %d %d %s %d %d %d %s %.6f" % (m.arbitration_id, m.is_extended_id, m.dlc, m.data.hex() or "-",
          m.is_fd, m.bitrate_switch, m.is_remote_frame, m.channel, m.timestamp))
)PY";

struct PeerMessage {
	uint32_t id;
	bool extended;
	unsigned dlc;
	std::string data;
	bool fd, brs, remote;
	std::string channel;
	double time;
};

std::vector<PeerMessage> ParsePeer(const std::string& output) {
	std::vector<PeerMessage> messages;
	std::istringstream lines(output);
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream in(line);
		PeerMessage m{};
		int extended, fd, brs, remote;
		in >> std::hex >> m.id >> std::dec >> extended >> m.dlc >> m.data >> fd >> brs >> remote >> m.channel >> m.time;
		m.extended = extended, m.fd = fd, m.brs = brs, m.remote = remote;
		if (m.data == "-")
			m.data.clear();
		messages.push_back(m);
	}
	return messages;
}

unsigned LengthOfDLC(unsigned dlc) {
	static const unsigned lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
	return dlc < 16 ? lengths[dlc] : dlc;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
	std::string out;
	char digits[3];
	for (uint8_t b : bytes) {
		std::snprintf(digits, sizeof digits, "%02x", b);
		out += digits;
	}
	return out;
}

// Compares the non-empty CAN frames of the buffer with python-can's messages, in order. Known
// differences, each named: python-can takes CAN FD from the line's kind (here the flags decide),
// reads the remote flag of CAN FD lines (not read here), gives the data length as the DLC of a
// CAN FD line, keeps at most 8 bytes of a classic line and counts channels from 0.
void ExpectSameAsPeer(Frames::ASCBuffer& buffer, const std::vector<PeerMessage>& peer, const std::string& file,
                      const std::set<uint32_t>& peerOnly = {}) {
	std::size_t p = 0;
	for (uint64_t i = 0; i < buffer.NumberOfFrames(); ++i) {
		auto frame = CAN(buffer.GetFrame(i));
		if (!frame)
			continue;
		while (p < peer.size() && peerOnly.count(peer[p].id))
			++p;
		ASSERT_LT(p, peer.size()) << file << " frame " << i;
		const auto& m = peer[p++];
		const bool fdLine = m.fd; // python-can: the line's kind
		EXPECT_EQ(frame->ArbID(), m.id) << file << " " << i;
		EXPECT_EQ(frame->IsExtended(), m.extended) << file << " " << i;
		EXPECT_EQ(fdLine ? LengthOfDLC(frame->DLC()) : frame->DLC(), m.dlc) << file << " " << i;
		// python-can keeps at most 8 bytes of a classic line (single_frame's "d 40" line).
		const std::string data = Hex(Bytes(*frame));
		EXPECT_EQ(!fdLine && data.size() > 16 ? data.substr(0, 16) : data, m.data) << file << " " << i;
		EXPECT_EQ(frame->BaudrateSwitch(), m.brs) << file << " " << i;
		if (!fdLine)
			EXPECT_EQ(frame->IsRemote(), m.remote) << file << " " << i; // remote of CAN FD lines: not read here
		EXPECT_EQ(frame->GetNetwork()->Description(), std::to_string(std::stoi(m.channel) + 1)) << file << " " << i;
		const double seconds = double((frame->Timestamp() - buffer.StartTime()).count()) / 1e9;
		EXPECT_NEAR(seconds, m.time, 1e-6) << file << " " << i;
	}
	while (p < peer.size() && peerOnly.count(peer[p].id))
		++p;
	EXPECT_EQ(p, peer.size()) << file;
}

TEST_F(CaptureFiles, AscAgreesWithPythonCan) {
	if (auto missing = FramesTest::PythonModuleMissing("can"))
		GTEST_SKIP() << *missing;
	const auto script = temp / "dump.py";
	FramesTest::WriteText(script, pythonCanDump);
	for (const auto& entry : std::filesystem::directory_iterator(Data("asc_blf"))) {
		if (entry.path().extension() != ".asc")
			continue;
		const std::string file = entry.path().filename().string();
		auto peer = ParsePeer(FramesTest::RunCommand(std::string(FramesTest::SystemPython) + " " + Quote(script.string()) + " " +
		                                             Quote(entry.path().string()))
		                          .output);
		auto buffer = std::dynamic_pointer_cast<Frames::ASCBuffer>(Open(entry.path()));
		ASSERT_TRUE(buffer);
		// python-can reads issue_1299's "3FF ... d D" line as DLC 32 with 8 bytes; here it fails.
		const std::set<uint32_t> peerOnly = file == "pythoncan__issue_1299.asc" ? std::set<uint32_t>{0x3FF} : std::set<uint32_t>{};
		ExpectSameAsPeer(*buffer, peer, file, peerOnly);
	}
}

// Random CAN, CAN FD and remote messages that python-can's ASCWriter writes read back equal.
TEST_F(CaptureFiles, AscReadsWhatPythonCanWrites) {
	if (auto missing = FramesTest::PythonModuleMissing("can"))
		GTEST_SKIP() << *missing;
	const auto path = temp / "written.asc";
	const auto script = temp / "write.py";
	FramesTest::WriteText(script, std::string(R"PY(
import random, sys, can
random.seed(7)
w = can.ASCWriter(sys.argv[1])
t = 1000.0
for i in range(300):
    t += random.random()
    kind = random.choice(["can", "fd", "remote"])
    ext = random.random() < 0.5
    aid = random.getrandbits(29 if ext else 11)
    if kind == "fd":
        n = random.choice([0, 1, 8, 12, 16, 20, 24, 32, 48, 64])
        m = can.Message(timestamp=t, arbitration_id=aid, is_extended_id=ext, is_fd=True,
                        bitrate_switch=random.random() < 0.5, data=bytes(random.getrandbits(8) for _ in range(n)),
                        channel=random.randint(0, 3))
    elif kind == "remote":
        m = can.Message(timestamp=t, arbitration_id=aid, is_extended_id=ext, is_remote_frame=True,
                        dlc=random.randint(0, 8), channel=random.randint(0, 3))
    else:
        n = random.randint(0, 8)
        m = can.Message(timestamp=t, arbitration_id=aid, is_extended_id=ext,
                        data=bytes(random.getrandbits(8) for _ in range(n)), channel=random.randint(0, 3))
    w.on_message_received(m)
w.stop()
)PY"));
	ASSERT_EQ(FramesTest::RunCommand(std::string(FramesTest::SystemPython) + " " + Quote(script.string()) + " " + Quote(path.string())).status, 0);
	const auto dump = temp / "dump.py";
	FramesTest::WriteText(dump, pythonCanDump);
	auto peer = ParsePeer(FramesTest::RunCommand(std::string(FramesTest::SystemPython) + " " + Quote(dump.string()) + " " + Quote(path.string())).output);
	ASSERT_EQ(peer.size(), 300u);
	auto buffer = std::dynamic_pointer_cast<Frames::ASCBuffer>(Open(path));
	ASSERT_TRUE(buffer);
	ASSERT_EQ(buffer->NumberOfFrames(), 300u);
	ExpectSameAsPeer(*buffer, peer, "written.asc");
}

} // namespace
