// The built-in UDS description on real traffic: the UDS messages of DoIP captures and of an
// ISO-TP scanner trace, as scapy extracts and decodes them (out of process, system Python), and
// as tshark reads the DoIP capture.

#include "UDSMessageTable.h"

#include "IO/TestFiles.h"

#include <gtest/gtest.h>

#include <set>

using namespace dissectortest;
using Dissector::Tag;

namespace {

std::filesystem::path Captures() {
	auto data = TestData();
	return data.empty() ? data : data / "pcap_doip_uds";
}

// Prints one line per UDS message: frame number (0 for ISO-TP), the bytes in hex, then scapy's
// service identifier, sub-function, rejected service and negative response code ("-" where its
// layer has none) and data identifiers (comma-separated). Kind "table" first writes the messages
// given in hex (third argument) as DoIP diagnostic messages into the pcap, then reads it back.
const char* ScapyReference = R"(
import sys
from scapy.all import conf, load_contrib, rdpcap
import scapy.layers.can
conf.contribs['CAN']['swap-bytes'] = True
load_contrib('isotp'); load_contrib('automotive.doip'); load_contrib('automotive.uds')
from scapy.contrib.automotive.uds import UDS
from scapy.contrib.automotive.doip import DoIP
from scapy.contrib.isotp import ISOTPMessageBuilder

SUB = ('diagnosticSessionType', 'resetType', 'securityAccessType', 'controlType', 'subFunction', 'zeroSubFunction',
       'routineControlType', 'DTCSettingType', 'reportType', 'authenticationTask')
DID = ('identifiers', 'dataIdentifier')

def messages(kind, path):
    if kind == 'doip':
        for number, p in enumerate(rdpcap(path), 1):
            if p.haslayer(DoIP) and p[DoIP].payload_type == 0x8001 and p.haslayer(UDS):
                yield number, bytes(p[UDS])
    else:
        builder = ISOTPMessageBuilder(use_ext_address=False)
        for frame in rdpcap(path):
            builder.feed(frame)
        for m in builder:
            yield 0, bytes(m.data)

def text(v):
    return '-' if v is None else str(int(v))

kind = sys.argv[1]
if kind == 'table':
    from scapy.all import Ether, IP, TCP, Raw, wrpcap
    frames, seq = [], 1000
    for h in open(sys.argv[3]).read().split():
        doip = DoIP(payload_type=0x8001, source_address=0x0E80, target_address=0x1000) / Raw(bytes.fromhex(h))
        frames.append(Ether() / IP(src='192.168.0.10', dst='192.168.0.20') / TCP(sport=50000, dport=13400, flags='PA', seq=seq) / doip)
        seq += len(doip)
    wrpcap(sys.argv[2], frames)
    kind = 'doip'

for number, data in messages(kind, sys.argv[2]):
    u = UDS(data)
    layer = u.payload
    sub = nrsi = nrc = None
    dids = []
    for f in (layer.fields_desc if layer else []):
        v = layer.getfieldval(f.name)
        if f.name in SUB and sub is None:
            sub = v
        elif f.name == 'requestServiceId':
            nrsi = v
        elif f.name == 'negativeResponseCode':
            nrc = v
        elif f.name in DID and v is not None:
            dids = list(v) if isinstance(v, list) else [v]
    print('\t'.join([str(number), data.hex(), text(u.service), text(sub), text(nrsi), text(nrc),
                     ','.join(str(int(d)) for d in dids)]))
)";

struct Reference {
	uint64_t frame = 0;
	std::vector<uint8_t> bytes;
	std::optional<uint64_t> sid, sub, failedSid, nrc;
	std::vector<uint64_t> dids;
};

std::vector<std::string> Split(const std::string& line, char separator) {
	std::vector<std::string> parts;
	size_t from = 0;
	for (size_t at; (at = line.find(separator, from)) != std::string::npos; from = at + 1)
		parts.push_back(line.substr(from, at - from));
	parts.push_back(line.substr(from));
	return parts;
}

std::optional<uint64_t> Number(const std::string& text) {
	if (text.empty() || text == "-")
		return std::nullopt;
	return std::stoull(text, nullptr, 0);
}

std::vector<Reference> ScapyMessages(const std::string& kind, const std::filesystem::path& pcap, const std::string& extra = "") {
	IOTest::TempDir dir;
	IOTest::WriteFile(dir / "reference.py", ScapyReference);
	std::string command = "/usr/bin/python3 '" + (dir / "reference.py") + "' " + kind + " '" + pcap.string() + "' " + extra + " 2>/dev/null";
	std::vector<Reference> result;
	int status = 0;
	std::istringstream lines(CommandOutput(command, &status));
	EXPECT_EQ(status, 0) << command;
	for (std::string line; std::getline(lines, line);) {
		auto parts = Split(line, '\t');
		if (parts.size() != 7)
			continue;
		Reference r;
		r.frame = std::stoull(parts[0]);
		for (size_t i = 0; i + 1 < parts[1].size(); i += 2)
			r.bytes.push_back(static_cast<uint8_t>(std::stoul(parts[1].substr(i, 2), nullptr, 16)));
		r.sid = Number(parts[2]);
		r.sub = Number(parts[3]);
		r.failedSid = Number(parts[4]);
		r.nrc = Number(parts[5]);
		if (!parts[6].empty())
			for (const auto& d : Split(parts[6], ','))
				r.dids.push_back(std::stoull(d));
		result.push_back(std::move(r));
	}
	return result;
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
