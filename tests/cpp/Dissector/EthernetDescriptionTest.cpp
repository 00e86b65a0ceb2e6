// The built-in Ethernet, VLAN, IPv4, IPv6, UDP and TCP descriptions: loading them alone and
// together, and dissecting real captures and made frames in agreement with tshark.

#include "BuiltinDescriptionSupport.h"

#include "Dissector/Field.h"

#include <gtest/gtest.h>

using namespace dissectortest;
using Dissector::Tag;

namespace {

// The shared captures beside the source tree; empty when unknown.
std::filesystem::path TestData() {
	const char* source = std::getenv("TARQO_SOURCE_DIR");
	std::filesystem::path dir = std::filesystem::path(source ? source : "") / "../shared/testdata";
	return source && std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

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
		EXPECT_FALSE(hooks.empty()) << file;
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
