// Every shared DBC file imported here and read by python3-canmatrix (the system python3, out of
// process): frames and signals, written as the same normalised lines, must agree. Where the two
// readers differ by design, the difference is asserted on its own.

#include "DBCTestSupport.h"

#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ConnectorPort.h"
#include "Communication/ContainerIPDU.h"
#include "Communication/ECU.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/Triggering.h"
#include "Frames/ExternalTools.h"
#include "Runtime/BaseType.h"
#include "Core/Util/String.h"
#include "Runtime/CompuMethod.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace DBCTest;
namespace cfg = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;

// One line per frame, "F id extended length cycle-ms transmitters", and one per signal,
// "S frame-id name start length little-endian signed float factor offset mux rx=receivers [unit]
// {values}", the values separated by 0x1F. Texts that canmatrix decoded as Windows-1252 but that are UTF-8 are decoded again,
// and their frames marked with an "R" line.
constexpr const char* Dumper = R"(
import sys, io, contextlib
import canmatrix.formats
def g(x): return "%.17g" % float(x)
repaired = set()
def text(t, frame):
    try:
        fixed = t.encode("cp1252").decode("utf-8")
    except (UnicodeError, LookupError):
        return t
    if fixed != t:
        repaired.add(frame)
    return fixed
for path in sys.argv[1:]:
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
        dbs = canmatrix.formats.loadp(path)
    db = dbs[""] if "" in dbs else next(iter(dbs.values()))
    print("== " + path)
    print("E " + ",".join(sorted(e.name for e in db.ecus)))
    repaired = set()
    for f in db.frames:
        fid = f.arbitration_id.id
        print("F %d %d %d %d %s" % (fid, int(f.arbitration_id.extended), f.size, int(f.cycle_time or 0), ",".join(sorted(f.transmitters))))
        for s in f.signals:
            mux = "-" if s.multiplex is None else ("M" if s.multiplex == "Multiplexor" else str(s.multiplex))
            vals = "\x1f".join("%d=%s" % (int(k), text(v, fid)) for k, v in sorted(s.values.items(), key=lambda kv: int(kv[0])))
            print("S %d %s %s %d %d %d %d %s %s %s rx=%s [%s] {%s}" % (fid, s.name, s.get_startbit(bit_numbering=1), s.size, int(s.is_little_endian), int(s.is_signed), int(s.is_float), g(s.factor), g(s.offset), mux, ",".join(sorted(s.receivers)), text(s.unit, fid), vals))
    for fid in sorted(repaired):
        print("R %d" % fid)
)";

constexpr const char* Files[] = {
    "cantools__abs.dbc",
    "cantools__big_numbers.dbc",
    "cantools__choices.dbc",
    "cantools__cp1252.dbc",
    "cantools__fd_test.dbc",
    "cantools__floating_point.dbc",
    "cantools__issue_184_extended_mux_cascaded.dbc",
    "cantools__issue_184_extended_mux_independent_multiplexors.dbc",
    "cantools__issue_184_extended_mux_multiple_values.dbc",
    "cantools__j1939.dbc",
    "cantools__motohawk_fd.dbc",
    "cantools__multiplex_2.dbc",
    "cantools__padding_bit_order.dbc",
    "cantools__sig_groups.dbc",
    "cantools__signed.dbc",
    "cantools__vehicle.dbc",
    "opendbc__ford_lincoln_base_pt.dbc",
    "opendbc__tesla_can.dbc",
    "opendbc__toyota_2017_ref_pt.dbc",
    "opendbc__vw_mqb.dbc",
};

std::string G(double value) {
	char buffer[64];
	std::snprintf(buffer, sizeof buffer, "%.17g", value);
	return buffer;
}

std::string Join(const std::set<std::string>& names) {
	std::string out;
	for (const auto& name : names)
		out += (out.empty() ? "" : ",") + name;
	return out;
}

template <typename Message>
Message Config(const std::shared_ptr<Core::ResolverObject>& object) {
	auto config = object ? object->CloneConfiguration() : nullptr;
	const auto* typed = dynamic_cast<const Message*>(config.get());
	return typed ? *typed : Message();
}

// The ECUs of a triggering's ports of one direction, from the port IDs
// ("<triggering> <ECU> Out Port").
std::set<std::string> PortECUs(const std::shared_ptr<Core::ResolverObject>& triggering, const std::string& direction) {
	std::set<std::string> names;
	auto typed = std::dynamic_pointer_cast<Communication::Triggering>(triggering);
	if (!typed)
		return names;
	const std::string prefix = triggering->ID() + " ", suffix = " " + direction + " Port";
	for (auto& port : typed->Ports()) {
		const std::string& id = port->ID();
		if (id.starts_with(prefix) && id.ends_with(suffix))
			names.insert(id.substr(prefix.size(), id.size() - prefix.size() - suffix.size()));
	}
	return names;
}

struct Dump {
	std::set<std::string> ecus;
	std::vector<std::string> frames;
	// The number as written and the "GenMsgSendType" text of each frame's message.
	std::vector<uint32_t> rawIDs;
	std::vector<std::string> sendTypes;
	std::vector<std::string> signals;
	// Frames whose texts canmatrix read as Windows-1252 although they are UTF-8.
	std::set<std::string> repaired;
};

// The imported objects as the checker's lines.
Dump DumpImport(Core::Application& app, const std::shared_ptr<Communication::DBCImpl>& database) {
	Dump dump;
	for (auto& ecu : database->Topology()->ECUs()->Children())
		dump.ecus.insert(std::dynamic_pointer_cast<Core::ResolverObject>(ecu)->ID());
	auto resolver = app.GetResolver();
	for (const auto& message : database->GetDocument()->Messages) {
		const std::string name(message.Name);
		auto objects = Member(database->Objects(), name + " Objects");
		auto multiplexed = Member<Communication::MultiplexedIPDU>(objects, name + " Multiplexer");
		const std::string carrier = multiplexed ? name + " Multiplexer" : name;
		auto frameTriggering = Member(objects, carrier + " Frame Triggering");
		if (!frameTriggering)
			continue;
		auto triggering = Config<cfg::CANFrameTriggering>(frameTriggering);
		auto frame = Config<cfg::CANFrame>(Member(objects, carrier + " Frame"));

		// Which PDU places each signal, and the message's cycle time.
		std::map<std::string, std::string> muxOfMapping;
		double cycle = 0;
		for (auto& child : objects->Children()) {
			auto pdu = std::dynamic_pointer_cast<Communication::ISignalIPDU>(child);
			if (!pdu)
				continue;
			auto config = pdu->CopyConfiguration();
			cycle = config.timing().transmissionmode().truetiming().cyclictiming().period().seconds() * 1000;
			std::string mux = "-";
			if (pdu->ID() != name)
				mux = pdu->ID().substr(name.size() + 2);
			for (const auto& mapping : config.mappings())
				muxOfMapping[mapping.ref()] = mux;
		}
		std::ostringstream line;
		line << "F " << triggering.identifier() << ' ' << (triggering.addressingmode() == cfg::CANFrameTriggering::Extended)
		     << ' ' << frame.framebase().length() << ' ' << std::llround(cycle) << ' '
		     << Join(PortECUs(frameTriggering, "Out"));
		dump.frames.push_back(line.str());
		dump.rawIDs.push_back(message.RawID);
		auto sendType = message.Attributes.find("GenMsgSendType");
		dump.sendTypes.push_back(sendType != message.Attributes.end() && sendType->second.GetString()
		                             ? *sendType->second.GetString()
		                             : std::string());

		const std::string objectsPath = objects->ID() + "/";
		for (const auto& signal : message.Signals) {
			const std::string signalName(signal.Name);
			auto mapping = Config<cfg::ISignalToIPDUMapping>(Member(objects, signalName + " Mapping"));
			auto isignal = Config<cfg::ISignal>(Member(Member(objects, "Signals"), signalName));
			auto baseType = Config<rt::BaseType>(
			    resolver->ResolveAll(database->Objects(), Core::URI(isignal.definition().basetype().ref())).at(0));
			auto compu = Config<rt::CompuMethod>(Member(objects, signalName + " CompuMethod"));
			std::string mux;
			if (auto it = muxOfMapping.find(objectsPath + signalName + " Mapping"); it != muxOfMapping.end())
				mux = it->second;
			else if (multiplexed)
				mux = "M";
			std::map<uint64_t, std::string> choices;
			for (const auto& scale : compu.internaltophysical())
				if (scale.has_constant())
					choices.emplace(std::stoull(scale.limits().lowerlimit().value()), scale.constant().text());
			std::string values;
			for (const auto& [raw, text] : choices)
				values += (values.empty() ? "" : "\x1f") + std::to_string(raw) + "=" + text;
			const auto& rational = compu.internaltophysical(compu.internaltophysical_size() - 1).rational();
			std::ostringstream s;
			s << "S " << triggering.identifier() << ' ' << signalName << ' ' << mapping.startposition() << ' '
			  << isignal.bitlength() << ' ' << (mapping.byteorder() == rt::MSB_LAST) << ' '
			  << (baseType.encoding() == rt::BaseType::SIGNED_2C_INTEGER) << ' '
			  << (baseType.encoding() == rt::BaseType::FLOATING_POINT) << ' ' << G(rational.numerator(1)) << ' '
			  << G(rational.numerator(0)) << ' ' << mux << " rx="
			  << Join(PortECUs(Member(objects, name + " " + signalName + " Triggering"), "In")) << " ["
			  << compu.unit() << "] {" << values << '}';
			dump.signals.push_back(s.str());
		}
	}
	return dump;
}

std::map<std::string, Dump> RunCanmatrix(const std::vector<std::string>& paths, const std::filesystem::path& dir) {
	std::ofstream(dir / "dump.py") << Dumper;
	std::string command = std::string(FramesTest::SystemPython) + " " + FramesTest::Quote((dir / "dump.py").string());
	for (const auto& path : paths)
		command += " " + FramesTest::Quote(path);
	auto result = FramesTest::RunCommand(command);
	EXPECT_EQ(result.status, 0);
	std::map<std::string, Dump> dumps;
	Dump* current = nullptr;
	std::istringstream in(result.output);
	for (std::string line; std::getline(in, line);) {
		if (line.starts_with("== "))
			current = &dumps[line.substr(3)];
		else if (!current)
			continue;
		else if (line.starts_with("E "))
			for (auto& name : Core::Util::String::SplitCopy(line.substr(2), ','))
				current->ecus.insert(name);
		else if (line.starts_with("F "))
			current->frames.push_back(line);
		else if (line.starts_with("S "))
			current->signals.push_back(line);
		else if (line.starts_with("R "))
			current->repaired.insert(line.substr(2));
	}
	return dumps;
}

// The field of a line (split at blanks).
std::string Field(const std::string& line, size_t index) {
	std::istringstream in(line);
	std::string field;
	for (size_t i = 0; i <= index; ++i)
		in >> field;
	return field;
}

std::string WithField(const std::string& line, size_t index, const std::string& value) {
	size_t start = 0;
	for (size_t i = 0; i < index; ++i)
		start = line.find(' ', start) + 1;
	size_t end = line.find(' ', start);
	return line.substr(0, start) + value + (end == std::string::npos ? "" : line.substr(end));
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
	std::sort(lines.begin(), lines.end());
	return lines;
}

// The lines only one side has, marked "+" (ours) and "-" (theirs); empty when they agree.
std::vector<std::string> Difference(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
	auto a = Sorted(ours), b = Sorted(theirs);
	std::vector<std::string> onlyOurs, onlyTheirs, out;
	std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyOurs));
	std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyTheirs));
	for (auto& line : onlyOurs)
		out.push_back("+ " + line);
	for (auto& line : onlyTheirs)
		out.push_back("- " + line);
	return out;
}

class DBCCrossCheck : public Fixture {
protected:
	void SetUp() override {
		if (auto missing = FramesTest::PythonModuleMissing("canmatrix.formats"))
			GTEST_SKIP() << *missing;
		auto sums = TestFile("../SHA256SUMS");
		ASSERT_FALSE(sums.empty());
		auto check = FramesTest::RunCommand("cd " + FramesTest::Quote(std::filesystem::path(sums).parent_path().string()) +
		                                    " && sha256sum --quiet -c SHA256SUMS");
		ASSERT_EQ(check.status, 0) << "the shared test data does not match its checksums";
	}
};

TEST_F(DBCCrossCheck, AllSharedFilesAgreeWithCanmatrix) {
	std::vector<std::string> paths;
	for (const char* file : Files)
		paths.push_back(Shared(file));
	auto theirs = RunCanmatrix(paths, dir.path);
	ASSERT_EQ(theirs.size(), paths.size());

	// Differences by design, each seen where it is expected.
	std::set<std::string> negativeChoices, floatSignals, unknownSendTypes, muxValueLists, implicitNodes, utf8Files,
	    trimmedDescriptions;

	for (size_t f = 0; f < paths.size(); ++f) {
		SCOPED_TRACE(Files[f]);
		log.Clear();
		auto database = LoadFile(paths[f]);
		Dump ours = DumpImport(*app, database);
		Dump& their = theirs[paths[f]];
		const std::string file = Files[f];

		// Nodes named only as transmitters or receivers are ECUs here; canmatrix leaves them out.
		std::set<std::string> listed;
		for (const auto& ecu : their.ecus)
			if (!ecu.empty())
				listed.insert(ecu);
		for (const auto& ecu : listed)
			EXPECT_TRUE(ours.ecus.count(ecu)) << ecu;
		if (ours.ecus.size() > listed.size())
			implicitNodes.insert(file);

		const std::string contents = IOTest::ReadFile(paths[f]);
		// The signals SIG_VALTYPE_ statements name.
		std::set<std::string> floats;
		for (auto line : Core::Util::String::Split(contents, '\n'))
			if (line.starts_with("SIG_VALTYPE_ "))
				floats.insert(Field(std::string(line), 2));
		if (file == "opendbc__toyota_2017_ref_pt.dbc") {
			// canmatrix refuses standard identifiers above 0x7FF that bit 30 was set on, and hangs
			// their signals on the frame before: compare the frames it keeps.
			std::set<std::string> refused;
			std::vector<std::string> kept;
			for (size_t i = 0; i < ours.frames.size(); ++i) {
				if ((ours.rawIDs[i] & 0x40000000u) && (ours.rawIDs[i] & 0x1FFFFFFFu) > 0x7FF)
					refused.insert(Field(ours.frames[i], 1));
				else
					kept.push_back(ours.frames[i]);
			}
			EXPECT_EQ(refused.size(), 29u);
			EXPECT_EQ(Difference(kept, their.frames), std::vector<std::string>{});
			for (const auto& line : ours.signals)
				if (!refused.count(Field(line, 1))) {
					EXPECT_TRUE(std::find(their.signals.begin(), their.signals.end(), line) != their.signals.end()) << line;
				}
			continue;
		}

		// Send types outside the table give no cycle time here.
		for (size_t i = 0; i < ours.frames.size(); ++i) {
			const std::string& type = ours.sendTypes[i];
			if (Field(ours.frames[i], 4) != "0" ||
			    (type != "FixedPeriodic" && type != "EventPeriodic" && type != "EnabledPeriodic"))
				continue;
			for (auto& line : their.frames)
				if (line.starts_with("F " + Field(ours.frames[i], 1) + " ") && Field(line, 4) != "0") {
					line = WithField(line, 4, "0");
					unknownSendTypes.insert(file);
				}
		}
		for (auto& line : their.signals) {
			// Negative raw values end their VAL_ statement here, so the signal has no choices.
			const size_t open = line.rfind(" {");
			std::string values = line.substr(open + 2, line.size() - open - 3);
			if (values.starts_with("-") || values.find("\x1f-") != std::string::npos) {
				line = line.substr(0, open) + " {}";
				negativeChoices.insert(file);
				continue;
			}
			// Descriptions are trimmed here.
			std::string trimmed;
			for (const auto& entry : Core::Util::String::Split(values, '\x1f')) {
				auto equals = entry.find('=');
				auto description = Core::Util::String::Trim(entry.substr(equals + 1));
				trimmed += (trimmed.empty() ? "" : "\x1f") + std::string(entry.substr(0, equals + 1)) + std::string(description);
			}
			if (trimmed != values) {
				line = line.substr(0, open) + " {" + trimmed + "}";
				trimmedDescriptions.insert(file);
			}
			// SIG_VALTYPE_ is not read: a float signal keeps the integer type its sign gives.
			if (Field(line, 7) == "1" && floats.count(Field(line, 2))) {
				line = WithField(line, 7, "0");
				floatSignals.insert(file);
			}
		}
		if (contents.find("SG_MUL_VAL_ ") != std::string::npos) {
			// SG_MUL_VAL_ is not read: the value ranges of extended multiplexing are canmatrix's only.
			for (auto* lines : {&ours.signals, &their.signals})
				for (auto& line : *lines)
					line = WithField(line, 10, "mux");
			muxValueLists.insert(file);
		}
		if (!their.repaired.empty())
			utf8Files.insert(file);
		EXPECT_EQ(Difference(ours.frames, their.frames), std::vector<std::string>{});
		EXPECT_EQ(Difference(ours.signals, their.signals), std::vector<std::string>{});
	}
	EXPECT_EQ(utf8Files, std::set<std::string>{"opendbc__vw_mqb.dbc"});
	EXPECT_EQ(trimmedDescriptions, std::set<std::string>{"opendbc__ford_lincoln_base_pt.dbc"});
	EXPECT_EQ(negativeChoices, (std::set<std::string>{"cantools__choices.dbc", "opendbc__ford_lincoln_base_pt.dbc",
	                                                  "opendbc__tesla_can.dbc"}));
	EXPECT_EQ(unknownSendTypes, std::set<std::string>{"opendbc__ford_lincoln_base_pt.dbc"});
	EXPECT_EQ(floatSignals, (std::set<std::string>{"cantools__floating_point.dbc", "cantools__multiplex_2.dbc"}));
	EXPECT_EQ(muxValueLists,
	          (std::set<std::string>{"cantools__issue_184_extended_mux_cascaded.dbc",
	                                 "cantools__issue_184_extended_mux_independent_multiplexors.dbc",
	                                 "cantools__issue_184_extended_mux_multiple_values.dbc", "cantools__multiplex_2.dbc"}));
	EXPECT_TRUE(implicitNodes.count("opendbc__vw_mqb.dbc"));
	EXPECT_TRUE(implicitNodes.count("opendbc__toyota_2017_ref_pt.dbc"));
}

} // namespace
