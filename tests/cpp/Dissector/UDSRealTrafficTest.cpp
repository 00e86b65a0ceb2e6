// The built-in UDS description on real traffic: the UDS messages of DoIP captures and of an
// ISO-TP scanner trace, as scapy extracts and decodes them (out of process, system Python), and
// as tshark reads the DoIP capture.

#include "UDSMessageTable.h"


#include <gtest/gtest.h>

#include <set>

using namespace dissectortest;
using Dissector::Tag;

namespace {

std::filesystem::path Captures() {
	auto data = TestData();
	return data.empty() ? data : data / "pcap_doip_uds";
}

// What our dissection says of the same four things.
struct Ours {
	std::optional<uint64_t> sid, sub, failedSid, nrc;
	std::vector<uint64_t> dids;
	bool described = false;
};

Ours Read(Dissector::Engine& engine, const std::vector<uint8_t>& bytes) {
	Ours ours;
	auto message = DissectUds(engine, bytes);
	if (!message)
		return ours;
	ours.sid = ValueOf(*message, "uds.si");
	auto node = MessageNode(*message);
	if (!node)
		return ours;
	ours.described = true;
	std::string path = node->Field()->TagRef()->String();
	ours.sub = ValueOf(*message, path + ".subfunction");
	ours.failedSid = ValueOf(*message, "uds.content.nr.si");
	ours.nrc = ValueOf(*message, "uds.content.nr.nrc");
	if (path == "uds.content.ReadDataByIdReq") {
		for (const auto& child : node->Children())
			if (auto v = ValueOfInstance(child))
				ours.dids.push_back(*v);
	} else {
		for (const char* did : {".did", ".content.did"})
			if (auto v = ValueOf(*message, path + did))
				ours.dids.push_back(*v);
	}
	return ours;
}

// The services the description has a message node for.
std::set<uint64_t> DescribedServices(Dissector::Engine& engine) {
	std::set<uint64_t> sids;
	for (int sid = 0; sid < 256; ++sid)
		if (Read(engine, {static_cast<uint8_t>(sid), 0x01, 0x02, 0x03, 0x04}).described)
			sids.insert(sid);
	return sids;
}

void CompareWithScapy(const std::vector<Reference>& messages) {
	auto engine = UdsEngine();
	auto described = DescribedServices(*engine);
	for (size_t i = 0; i < messages.size(); ++i) {
		const auto& m = messages[i];
		SCOPED_TRACE("message " + std::to_string(i) + " " + ::testing::PrintToString(m.bytes));
		auto ours = Read(*engine, m.bytes);
		EXPECT_EQ(ours.sid, m.sid);
		if (m.sid && described.count(*m.sid))
			EXPECT_EQ(ours.sub, m.sub);
		else
			EXPECT_FALSE(m.sub && ours.sub && *m.sub != *ours.sub);
		EXPECT_EQ(ours.failedSid, m.failedSid);
		EXPECT_EQ(ours.nrc, m.nrc);
		EXPECT_EQ(ours.dids, m.dids);
		if (::testing::Test::HasFailure())
			return;
	}
}

// Compares our dissection of the DoIP messages with tshark's "uds" fields, frame by frame;
// the number of frames compared, and per negative response code how often it came.
size_t CompareWithTshark(const std::filesystem::path& pcap, const std::vector<Reference>& doip, std::map<uint64_t, size_t>& nrcs) {
	auto rows = TsharkFields(pcap, {"frame.number", "uds.sid", "uds.err.sid", "uds.err.code"});
	auto engine = UdsEngine();
	std::map<uint64_t, std::vector<uint8_t>> byFrame;
	for (const auto& m : doip)
		byFrame[m.frame] = m.bytes;
	size_t compared = 0;
	for (const auto& row : rows) {
		if (row[1].empty())
			continue;
		SCOPED_TRACE("frame " + row[0]);
		auto frame = byFrame.find(std::stoull(row[0]));
		if (frame == byFrame.end()) {
			ADD_FAILURE() << "tshark found UDS where scapy found none";
			continue;
		}
		auto ours = Read(*engine, frame->second);
		if (!ours.sid) {
			ADD_FAILURE() << "no service identifier";
			continue;
		}
		// tshark names the service without the response bit.
		EXPECT_EQ(*ours.sid & ~uint64_t{0x40}, Number(row[1]));
		EXPECT_EQ(ours.failedSid, Number(row[2]));
		EXPECT_EQ(ours.nrc, Number(row[3]));
		if (ours.nrc)
			++nrcs[*ours.nrc];
		++compared;
	}
	return compared;
}

} // namespace

TEST(UdsRealTraffic, DoipCapturesAgreeWithScapyAndTshark) {
	if (!HaveScapy())
		GTEST_SKIP() << "python3-scapy is not installed for /usr/bin/python3";
	if (Captures().empty())
		GTEST_SKIP() << "the shared captures are not beside the source tree (TARQO_SOURCE_DIR)";
	auto doip = ScapyMessages("doip", Captures() / "scapy__doip.pcap");
	ASSERT_EQ(doip.size(), 21u);
	CompareWithScapy(doip);
	auto functional = ScapyMessages("doip", Captures() / "scapy__doip_functional_request.pcap");
	ASSERT_FALSE(functional.empty());
	CompareWithScapy(functional);

	if (!HaveTshark())
		GTEST_SKIP() << "tshark is not installed";
	std::map<uint64_t, size_t> nrcs;
	EXPECT_EQ(CompareWithTshark(Captures() / "scapy__doip.pcap", doip, nrcs), 21u);
	EXPECT_EQ(nrcs, (std::map<uint64_t, size_t>{{0x78, 2}, {0x7E, 2}}));
}

TEST(UdsRealTraffic, IsoTpScannerTraceAgreesWithScapy) {
	if (!HaveScapy())
		GTEST_SKIP() << "python3-scapy is not installed for /usr/bin/python3";
	if (Captures().empty())
		GTEST_SKIP() << "the shared captures are not beside the source tree (TARQO_SOURCE_DIR)";
	auto messages = ScapyMessages("isotp", Captures() / "scapy__candump_uds_scanner.pcap");
	ASSERT_EQ(messages.size(), 5377u);
	CompareWithScapy(messages);
}

// Every message of the service table, made into DoIP diagnostic messages by scapy: scapy's and
// tshark's reading of them agree with ours.
TEST(UdsRealTraffic, MessagesOfEveryServiceAgreeWithScapyAndTshark) {
	if (!HaveScapy())
		GTEST_SKIP() << "python3-scapy is not installed for /usr/bin/python3";
	IOTest::TempDir dir;
	std::string hex;
	static const char digits[] = "0123456789abcdef";
	for (const auto& c : MessageCases) {
		for (uint8_t b : c.bytes)
			hex += {digits[b >> 4], digits[b & 15]};
		hex += "\n";
	}
	IOTest::WriteFile(dir / "messages.txt", hex);
	auto pcap = dir / "messages.pcap";
	auto made = ScapyMessages("table", pcap, "'" + (dir / "messages.txt") + "'");
	ASSERT_EQ(made.size(), MessageCases.size());
	for (size_t i = 0; i < made.size(); ++i)
		EXPECT_EQ(made[i].bytes, MessageCases[i].bytes) << MessageCases[i].name;
	CompareWithScapy(made);
	if (!HaveTshark())
		GTEST_SKIP() << "tshark is not installed";
	std::map<uint64_t, size_t> nrcs;
	EXPECT_EQ(CompareWithTshark(pcap, made, nrcs), MessageCases.size());
}
