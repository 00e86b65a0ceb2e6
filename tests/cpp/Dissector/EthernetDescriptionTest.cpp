// The built-in Ethernet, VLAN, IPv4, IPv6, UDP and TCP descriptions: loading them alone and
// together, and dissecting real captures and made frames in agreement with tshark.

#include "BuiltinDescriptionSupport.h"

#include "IO/TestFiles.h"

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Dissector/Module.h"
#include "Dissector/Expression.h"
#include "Dissector/Field.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <unistd.h>

using namespace dissectortest;
using Dissector::Tag;

namespace {

// Each built-in file and the root tag its protocol must have.
const std::vector<std::pair<std::string, std::string>> EthernetSet{
    {"ethernet.wdb", "eth"}, {"vlan.wdb", "vlan"}, {"double-vlan.wdb", "svlan"}, {"ipv4.wdb", "ipv4"},
    {"ipv6.wdb", "ipv6"},    {"udp.wdb", "udp"},   {"tcp.wdb", "tcp"}};

std::string RootTagOf(const Dissector::Hook& hook) {
	return hook.Protocol->TagRef()->String();
}

} // namespace

TEST(EthernetDescriptions, EachFileAloneGivesItsProtocol) {
	for (const auto& [file, tag] : EthernetSet) {
		auto hooks = HooksOfFile(StagedFs() / "WDB/ethernet" / file);
		ASSERT_EQ(hooks.size(), 1u) << file;
		EXPECT_EQ(RootTagOf(*hooks[0]), tag) << file;
	}
}

TEST(EthernetDescriptions, AllOfWdbLoadTogetherWithoutATagClash) {
	auto engine = std::make_shared<Dissector::EngineImpl>();
	std::map<std::string, std::string> owners;
	for (const auto& file : StagedDescriptions()) {
		auto hooks = HooksOfFile(file);
		// Only a file that says so may be include-only.
		std::ifstream in(file);
		std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		if (text.find("expect_no_hooks = true") == std::string::npos) {
			EXPECT_FALSE(hooks.empty()) << file;
		}
		for (const auto& hook : hooks) {
			auto [at, fresh] = owners.emplace(RootTagOf(*hook), file.string());
			EXPECT_TRUE(fresh) << RootTagOf(*hook) << " in " << file << " and " << at->second;
			engine->AddHook(hook);
		}
	}
	EXPECT_TRUE(engine->GetProtocol(Tag::New("eth")));
	EXPECT_TRUE(engine->GetProtocol(Tag::New("ipv4")));
}

TEST(EthernetDescriptions, EveryFileParsesWithPythonTomllib) {
	if (!std::filesystem::exists("/usr/bin/python3"))
		GTEST_SKIP() << "no system python3 to check the TOML with";
	std::string command = "/usr/bin/python3 -c 'import sys, tomllib\nfor f in sys.argv[1:]: tomllib.load(open(f, \"rb\"))'";
	for (const auto& file : StagedDescriptions())
		command += " '" + file.string() + "'";
	EXPECT_EQ(std::system((command + " 2>&1").c_str()), 0);
}

namespace {

const std::vector<std::string> TsharkColumns{"eth.type",  "vlan.etype",  "ip.src",      "ip.dst",      "ip.proto",
                                             "ipv6.src",  "ipv6.dst",    "ipv6.plen",   "ipv6.nxt",    "udp.srcport",
                                             "udp.dstport", "tcp.srcport", "tcp.dstport"};

// The last of tshark's comma-separated occurrences (the innermost layer).
std::string Innermost(const std::string& text) {
	auto comma = text.rfind(',');
	return comma == std::string::npos ? text : text.substr(comma + 1);
}

std::string NumberText(const std::string& tsharkText) {
	auto text = Innermost(tsharkText);
	if (text.empty())
		return text;
	return std::to_string(std::stoull(text, nullptr, 0));
}

// The bytes after the Ethernet header and its VLAN tags.
std::vector<uint8_t> L2Payload(const std::vector<uint8_t>& frame) {
	size_t at = 12;
	while (at + 2 <= frame.size() && ((frame[at] == 0x81 && frame[at + 1] == 0x00) || (frame[at] == 0x88 && frame[at + 1] == 0xA8)))
		at += 4;
	at += 2;
	return at <= frame.size() ? std::vector<uint8_t>(frame.begin() + at, frame.end()) : std::vector<uint8_t>{};
}

// Dissects every record of the pcap with the built-in set and compares with tshark; the number of
// frames compared.
size_t CompareWithTshark(const std::filesystem::path& pcap) {
	auto records = EthernetPcapRecords(pcap);
	auto rows = TsharkFields(pcap, TsharkColumns);
	EXPECT_EQ(rows.size(), records.size()) << pcap;
	auto engine = BuiltinEngine();
	for (size_t i = 0; i < std::min(rows.size(), records.size()); ++i) {
		SCOPED_TRACE(pcap.filename().string() + " frame " + std::to_string(i + 1));
		const auto& row = rows[i];
		auto message = DissectEthernet(*engine, records[i]);
		if (!message) {
			ADD_FAILURE() << "no message";
			continue;
		}
		std::string type = row[1].empty() ? row[0] : row[1];
		EXPECT_EQ(DecimalOf(*message, "eth.type"), NumberText(type));
		bool v6 = !row[5].empty();
		EXPECT_EQ(AddressOf(*message, "ip.src"), Innermost(v6 ? row[5] : row[2]));
		EXPECT_EQ(AddressOf(*message, "ip.dst"), Innermost(v6 ? row[6] : row[3]));
		EXPECT_EQ(DecimalOf(*message, "ip.proto"), NumberText(v6 ? row[8] : row[4]));
		EXPECT_EQ(DecimalOf(*message, "ipv6.len"), NumberText(row[7]));
		bool tcp = !row[11].empty();
		EXPECT_EQ(DecimalOf(*message, "ip.srcport"), NumberText(tcp ? row[11] : row[9]));
		EXPECT_EQ(DecimalOf(*message, "ip.dstport"), NumberText(tcp ? row[12] : row[10]));
		EXPECT_EQ(FieldBytes(*message, "eth.payload"), std::optional(L2Payload(records[i])));
	}
	return records.size();
}

std::vector<std::filesystem::path> EthernetCaptures() {
	std::vector<std::filesystem::path> files;
	for (const char* dir : {"pcap_doip_uds", "pcap_someip"})
		for (const auto& entry : std::filesystem::directory_iterator(TestData() / dir))
			if (entry.path().extension() == ".pcap" && !EthernetPcapRecords(entry.path()).empty())
				files.push_back(entry.path());
	std::sort(files.begin(), files.end());
	return files;
}

} // namespace

TEST(EthernetDescriptions, RealCapturesAgreeWithTshark) {
	if (!HaveTshark())
		GTEST_SKIP() << "tshark is not installed";
	if (TestData().empty())
		GTEST_SKIP() << "the shared captures are not beside the source tree (TARQO_SOURCE_DIR)";
	auto files = EthernetCaptures();
	ASSERT_FALSE(files.empty());
	size_t frames = 0;
	for (const auto& file : files)
		frames += CompareWithTshark(file);
	auto doip = EthernetPcapRecords(TestData() / "pcap_doip_uds/scapy__doip.pcap");
	EXPECT_EQ(doip.size(), 172u);
	EXPECT_GT(frames, 172u);
}

namespace {

// Frames made by scapy, written to a pcap in the directory.
std::filesystem::path ScapyFrames(const IOTest::TempDir& dir) {
	std::filesystem::path pcap = dir / "made.pcap";
	std::string script = R"(
import sys
from scapy.all import Ether, Dot1Q, Dot1AD, IP, IPv6, UDP, TCP, Padding, wrpcap
udp = IP(src="192.168.0.1", dst="10.0.0.2")/UDP(sport=1234, dport=30490)/b"hi"
frames = [Ether()/udp, Ether()/Dot1Q(vlan=5)/udp, Ether()/Dot1AD(vlan=7)/Dot1Q(vlan=5)/udp,
          Ether()/IPv6(src="fe80::1", dst="ff02::1:2")/TCP(sport=40000, dport=13400, flags="PA")/b"data",
          Ether()/udp/Padding(b"\0" * 16)]
assert len(frames[-1]) == 60
wrpcap(sys.argv[1], frames)
)";
	IOTest::WriteFile(dir / "made.py", script);
	EXPECT_EQ(std::system(("/usr/bin/python3 '" + dir / "made.py" + "' '" + pcap.string() + "'").c_str()), 0);
	return pcap;
}

} // namespace

TEST(EthernetDescriptions, FramesMadeByScapyAgreeWithTshark) {
	if (!HaveTshark() || !HaveScapy())
		GTEST_SKIP() << "tshark or python3-scapy is not installed";
	IOTest::TempDir dir;
	auto pcap = ScapyFrames(dir);
	EXPECT_EQ(CompareWithTshark(pcap), 5u);
	auto records = EthernetPcapRecords(pcap);
	ASSERT_EQ(records.size(), 5u);
	auto engine = BuiltinEngine();
	auto first = DissectEthernet(*engine, records[0]);
	EXPECT_EQ(ValueOf(*first, "ip.src"), 3232235521u);
	// The padded frame: the UDP payload stops at the IP total length, "eth.payload" does not.
	auto padded = DissectEthernet(*engine, records[4]);
	EXPECT_EQ(FieldBytes(*padded, "udp.payload"), std::optional(std::vector<uint8_t>{'h', 'i'}));
	EXPECT_EQ(FieldBytes(*padded, "eth.payload")->size(), 46u);
	auto qinq = DissectEthernet(*engine, records[2]);
	EXPECT_EQ(ValueOf(*qinq, "svlan.id"), 7u);
	EXPECT_EQ(ValueOf(*qinq, "vlan.id"), 5u);
}

namespace {

// A frame of Ethernet/802.1Q/IPv4/UDP carrying "hi".
std::vector<uint8_t> VlanUdpFrame() {
	return {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x81, 0x00, 0x20, 0x05, 0x08, 0x00,
	        0x45, 0, 0, 30, 0, 1, 0, 0, 64, 17, 0, 0, 192, 168, 0, 1, 10, 0, 0, 2,
	        0x04, 0xD2, 0x77, 0x1A, 0, 10, 0, 0, 'h', 'i'};
}

const std::vector<std::string> PortAndAddressTags{"ip.src", "ip.dst", "ip.proto", "ip.srcport", "ip.dstport"};

// Every field instance of the message that has a value lies within the frame's bits (the walk
// may place fields past the end; they have no value).
void ExpectAllWithin(const Dissector::Message& message, uint64_t bits) {
	std::vector<std::shared_ptr<const Dissector::FieldInstance>> open{message.RootField()};
	while (!open.empty()) {
		auto instance = open.back();
		open.pop_back();
		auto end = instance->End();
		if (end && instance->Value()) {
			EXPECT_LE(end->To<uint64_t>(), bits) << instance->FieldRef()->TagRef()->String();
		}
		for (auto& child : instance->Children())
			open.push_back(child);
	}
}

} // namespace

TEST(EthernetDescriptions, Ipv4StandsAlone) {
	std::shared_ptr<Dissector::Hook> ipv4, udp;
	for (const auto& hook : HooksOfFile(StagedFs() / "WDB/ethernet/ipv4.wdb"))
		ipv4 = hook;
	for (const auto& hook : HooksOfFile(StagedFs() / "WDB/ethernet/udp.wdb"))
		udp = hook;
	ASSERT_TRUE(ipv4 && udp);
	auto alone = std::make_shared<Dissector::Hook>(Tag::New("frame.payload"),
	                                               Dissector::Expression::GenExpression("frame.protocol == 65535"), ipv4->Protocol);
	auto frame = VlanUdpFrame();
	auto viaEthernet = DissectEthernet(*BuiltinEngine(), frame);
	auto datagram = DissectWith({alone, udp}, std::vector<uint8_t>(frame.begin() + 18, frame.end()));
	EXPECT_FALSE(datagram->GetFieldInstance(*Tag::New("eth")));
	for (const auto& tag : PortAndAddressTags) {
		EXPECT_TRUE(ValueOf(*datagram, tag)) << tag;
		EXPECT_EQ(ValueOf(*datagram, tag), ValueOf(*viaEthernet, tag)) << tag;
	}
	EXPECT_EQ(ValueOf(*datagram, "ip.dstport"), 30490u);
}

TEST(EthernetDescriptions, CutFramesKeepOnlyTheFieldsTheyHold) {
	auto engine = BuiltinEngine();
	auto frame = VlanUdpFrame();
	for (size_t length = 0; length <= frame.size(); ++length) {
		SCOPED_TRACE(length);
		std::vector<uint8_t> cut(frame.begin(), frame.begin() + length);
		std::shared_ptr<Dissector::Message> message;
		ASSERT_NO_THROW(message = DissectEthernet(*engine, cut));
		ExpectAllWithin(*message, length * 8);
		// The innermost EtherType there is: the tag's once it is whole.
		EXPECT_EQ(ValueOf(*message, "eth.type"), length >= 18 ? std::optional<uint64_t>(0x0800)
		                                         : length >= 14 ? std::optional<uint64_t>(0x8100)
		                                                        : std::nullopt);
		EXPECT_EQ(ValueOf(*message, "ip.dst").has_value(), length >= 38);
		EXPECT_EQ(ValueOf(*message, "ip.dstport").has_value(), length >= 42);
	}
}

TEST(EthernetDescriptions, HeaderLengthsBeyondTheirBytes) {
	auto engine = BuiltinEngine();
	std::vector<uint8_t> ethernet{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2};
	auto with = [&](std::vector<uint8_t> tail) {
		auto frame = ethernet;
		frame.insert(frame.end(), tail.begin(), tail.end());
		auto message = DissectEthernet(*engine, frame);
		ExpectAllWithin(*message, frame.size() * 8);
		return message;
	};
	// IHL 15 in a 20-byte header: no options, no payload.
	auto ihl = with({0x08, 0x00, 0x4F, 0, 0, 20, 0, 0, 0, 0, 64, 17, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
	EXPECT_EQ(ValueOf(*ihl, "ipv4.ihl"), 15u);
	EXPECT_FALSE(ihl->GetFieldInstance(*Tag::New("ipv4.options")));
	EXPECT_FALSE(ValueOf(*ihl, "ip.srcport"));
	// An IPv6 payload length beyond the frame: the UDP header that is there (as a capture cut
	// short shows it), no UDP payload.
	std::vector<uint8_t> v6{0x86, 0xDD, 0x60, 0, 0, 0, 0x05, 0xDC, 17, 64};
	v6.resize(2 + 40 + 8, 1);
	v6[46] = 0x05;
	auto plen = with(v6);
	EXPECT_EQ(ValueOf(*plen, "ipv6.len"), 1500u);
	EXPECT_EQ(ValueOf(*plen, "ip.srcport"), 0x0101u);
	EXPECT_EQ(ValueOf(*plen, "udp.length"), 0x0501u);
	EXPECT_FALSE(FieldBytes(*plen, "udp.payload"));
	// TCP data offset 15 in a 20-byte segment: ports, no options, no data.
	auto tcp = with({0x08, 0x00, 0x45, 0, 0, 40, 0, 0, 0, 0, 64, 6, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
	                 0x9C, 0x40, 0x34, 0x58, 0, 0, 0, 1, 0, 0, 0, 0, 0xF0, 0x18, 0xFF, 0xFF, 0, 0, 0, 0});
	EXPECT_EQ(ValueOf(*tcp, "tcp.hdr_len"), 15u);
	EXPECT_EQ(ValueOf(*tcp, "ip.dstport"), 13400u);
	EXPECT_FALSE(tcp->GetFieldInstance(*Tag::New("tcp.options")));
	EXPECT_FALSE(tcp->GetFieldInstance(*Tag::New("tcp.payload")));
}

TEST(EthernetDescriptions, OnlyAFirstFragmentHandsItsPayloadOn) {
	auto engine = BuiltinEngine();
	auto frame = VlanUdpFrame();
	EXPECT_EQ(ValueOf(*DissectEthernet(*engine, frame), "ip.srcport"), 1234u);
	frame[24] = 0x20; // more fragments, offset 0: the first fragment
	EXPECT_EQ(ValueOf(*DissectEthernet(*engine, frame), "ip.srcport"), 1234u);
	frame[25] = 0x10; // offset 16 units
	auto later = DissectEthernet(*engine, frame);
	EXPECT_EQ(ValueOf(*later, "ipv4.fragoffset"), 16u);
	EXPECT_EQ(ValueOf(*later, "ip.proto"), 17u);
	EXPECT_FALSE(ValueOf(*later, "ip.srcport"));
}

TEST(EthernetDescriptions, RandomPayloadsAfterAValidHeader) {
	auto engine = BuiltinEngine();
	std::mt19937 random(36);
	const uint16_t types[] = {0x0800, 0x86DD, 0x8100, 0x88A8};
	for (int i = 0; i < 100000; ++i) {
		std::vector<uint8_t> frame{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2};
		uint16_t type = types[i % 4];
		frame.push_back(type >> 8);
		frame.push_back(type & 0xFF);
		size_t length = random() % 120;
		for (size_t k = 0; k < length; ++k)
			frame.push_back(static_cast<uint8_t>(random()));
		// Steer some through the inner headers: plausible IP versions and protocols.
		if (length > 4 && i % 3 == 0)
			frame[14] = type == 0x86DD ? 0x60 : 0x45;
		std::shared_ptr<Dissector::Message> message;
		ASSERT_NO_THROW(message = DissectEthernet(*engine, frame)) << i;
		if (i % 97 == 0)
			ExpectAllWithin(*message, frame.size() * 8);
	}
}

namespace {

// In a child process over the built-in root (the root is made once per process): both spellings
// of a built-in path load through the application's Dissector module.
void LoadsThroughTheModuleUnder(const std::string& root) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
	    {
		    setenv("TARQO_FS_ROOT", root.c_str(), 1);
		    auto app = Core::Application::New();
		    app->Initialize(false, "");
		    auto module = std::dynamic_pointer_cast<Dissector::Module>(app->GetModuleManager()->GetModule("Dissector"));
		    bool ok = module != nullptr;
		    for (const auto& [path, tag] : std::vector<std::pair<std::string, std::string>>{
		             {"builtin://WDB/ethernet/ethernet.wdb", "eth"}, {"builtin:/WDB/ethernet/ipv4.wdb", "ipv4"},
		             {"builtin:/WDB/ethernet/double-vlan.wdb", "svlan"}}) {
			    auto hooks = ok ? module->GenHooksFromWDBFile(path) : std::vector<std::shared_ptr<Dissector::Hook>>{};
			    if (hooks.size() != 1 || RootTagOf(*hooks[0]) != tag) {
				    std::cerr << "not loaded: " << path << std::endl;
				    ok = false;
			    }
		    }
		    std::cerr << (ok ? "loaded" : "failed") << std::endl;
		    _exit(ok ? 0 : 1);
	    },
	    ::testing::ExitedWithCode(0), "loaded");
}

} // namespace

TEST(EthernetDescriptions, BuiltinPathsLoadFromTheStagedDirectory) {
	LoadsThroughTheModuleUnder(TARQO_STAGED_FS);
}

TEST(EthernetDescriptions, BuiltinPathsLoadFromTheStagedArchive) {
	LoadsThroughTheModuleUnder(TARQO_STAGED_FS_ZIP);
}
