#pragma once
// The built-in UDS description for the tests: its hooks, an engine holding them, dissecting UDS
// bytes and walking the field tree as the message classes do.

#include "BuiltinDescriptionSupport.h"

#include "Dissector/Field.h"
#include "Dissector/FieldInstance.h"
#include "IO/TestFiles.h"

namespace dissectortest {

inline std::filesystem::path UdsDescriptionPath() {
	return StagedFs() / "WDB/proto/iso14229-services.wdb";
}

// Loaded once: a description tree is only read while dissecting.
inline const std::vector<std::shared_ptr<Dissector::Hook>>& UdsHooks() {
	static const auto hooks = HooksOfFile(UdsDescriptionPath());
	return hooks;
}

inline std::shared_ptr<Dissector::EngineImpl> UdsEngine() {
	auto engine = std::make_shared<Dissector::EngineImpl>();
	for (const auto& hook : UdsHooks())
		engine->AddHook(hook);
	return engine;
}

// One message's bytes as the UDS layers hand them over: a frame of unknown type.
inline std::shared_ptr<Dissector::Message> DissectUds(Dissector::Engine& engine, std::vector<uint8_t> bytes) {
	return engine.DissectFrame(PlainFrame(Frames::FrameType::Unknown, std::move(bytes)));
}

// The first instance below `from` (never `from` itself) whose field has the short name, depth
// first in pre-order.
inline std::shared_ptr<const Dissector::FieldInstance> FindByShortName(const std::shared_ptr<const Dissector::FieldInstance>& from,
                                                                       const std::string& name) {
	if (!from)
		return nullptr;
	for (const auto& child : from->Children()) {
		auto* field = child ? child->FieldRef() : nullptr;
		if (field && field->ShortName() == name)
			return child;
		if (auto found = FindByShortName(child, name))
			return found;
	}
	return nullptr;
}

inline std::shared_ptr<const Dissector::FieldInstance> ChildAt(const std::shared_ptr<const Dissector::FieldInstance>& from,
                                                               size_t index) {
	if (!from)
		return nullptr;
	auto children = from->Children();
	return index < children.size() ? children[index] : nullptr;
}

// The root's "uds" instance, its second child (the content switch) and that one's first child.
inline std::shared_ptr<const Dissector::FieldInstance> MessageNode(const Dissector::Message& message) {
	auto root = message.RootField();
	auto uds = root ? root->GetChild(*Dissector::Tag::New("uds")) : nullptr;
	return ChildAt(ChildAt(uds, 1), 0);
}

inline std::optional<uint64_t> ValueOfInstance(const std::shared_ptr<const Dissector::FieldInstance>& instance) {
	if (!instance)
		return std::nullopt;
	auto value = instance->Value();
	return value ? std::optional<uint64_t>(value->To<uint64_t>()) : std::nullopt;
}

// Prints one line per UDS message: frame number (0 for ISO-TP), the bytes in hex, then scapy's
// service identifier, sub-function, rejected service and negative response code ("-" where its
// layer has none) and data identifiers (comma-separated); with "rate" as third argument, last the
// line "rate" and how many of the messages per second of processor time scapy decodes (best of
// three passes), to set beside the benchmark's own processor-time rate.
// Kind "table" first writes the messages given in hex (third argument) as DoIP diagnostic
// messages into the pcap, then reads it back.
inline const char* ScapyUdsReference = R"(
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

if len(sys.argv) > 3 and sys.argv[3] == 'rate':
    import time
    payloads = [data for _, data in messages(kind, sys.argv[2])]
    best = None
    for _ in range(3):
        began = time.process_time()
        for data in payloads:
            UDS(data)
        took = time.process_time() - began
        best = took if best is None else min(best, took)
    print('rate', len(payloads) / best)
)";

// One message as scapy extracted and decoded it.
struct Reference {
	uint64_t frame = 0;
	std::vector<uint8_t> bytes;
	std::optional<uint64_t> sid, sub, failedSid, nrc;
	std::vector<uint64_t> dids;
};

inline std::vector<std::string> Split(const std::string& line, char separator) {
	std::vector<std::string> parts;
	size_t from = 0;
	for (size_t at; (at = line.find(separator, from)) != std::string::npos; from = at + 1)
		parts.push_back(line.substr(from, at - from));
	parts.push_back(line.substr(from));
	return parts;
}

inline std::optional<uint64_t> Number(const std::string& text) {
	if (text.empty() || text == "-")
		return std::nullopt;
	return std::stoull(text, nullptr, 0);
}

// The messages of the pcap as the reference script gives them (none when the script fails);
// `rate` (when given) receives scapy's decoding rate in messages per second, 0 when it gave none.
inline std::vector<Reference> ScapyMessages(const std::string& kind, const std::filesystem::path& pcap, const std::string& extra = "",
                                            double* rate = nullptr) {
	IOTest::TempDir dir;
	IOTest::WriteFile(dir / "reference.py", ScapyUdsReference);
	std::string command = "/usr/bin/python3 '" + (dir / "reference.py") + "' " + kind + " '" + pcap.string() + "' " + extra + " 2>/dev/null";
	std::vector<Reference> result;
	if (rate)
		*rate = 0;
	int status = 0;
	std::istringstream lines(CommandOutput(command, &status));
	if (status != 0)
		return result;
	for (std::string line; std::getline(lines, line);) {
		auto parts = Split(line, '\t');
		if (rate && line.rfind("rate ", 0) == 0)
			*rate = std::stod(line.substr(5));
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

} // namespace dissectortest
