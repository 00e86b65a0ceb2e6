// Whole files: the CAN networks and ECUs that the shared system descriptions import.

#include "ARXMLTestSupport.h"

#include "Communication/CANChannel.h"
#include "Communication/CANCluster.h"
#include "Communication/CANConnector.h"
#include "Communication/CANController.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ConnectorPort.h"
#include "Communication/ECU.h"
#include "Communication/Topology.h"
#include "Core/ReferenceResolution.h"
#include "Core/Resolver.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace ARXMLTest;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;
using Triggering = morvadelle::tarqo::rpc::Communication::CANFrameTriggering;

// A copy of an object's configuration message.
template <typename Message>
Message ConfigOf(const Core::ResolverObject& object) {
	auto clone = object.CloneConfiguration();
	return dynamic_cast<const Message&>(*clone);
}

class TopologyFiles : public Fixture {
protected:
	// The object a reference message names; null when it names nothing.
	std::shared_ptr<Core::ResolverObject> Resolve(const google::protobuf::Message& reference) {
		try {
			return Core::ResolveReference<Core::ResolverObject>(*app->GetResolver(), reference);
		} catch (const std::exception&) {
			return nullptr;
		}
	}
	// Whether every reference resolves to a child of `parent`.
	template <typename References>
	void ExpectChildren(const References& references, const std::shared_ptr<Core::ResolverObject>& parent) {
		auto children = parent->Children();
		for (const auto& reference : references) {
			auto object = Resolve(reference);
			EXPECT_TRUE(object) << reference.ref();
			EXPECT_NE(std::find(children.begin(), children.end(), object), children.end()) << reference.ref();
		}
	}
	template <typename T>
	static std::shared_ptr<T> In(const std::shared_ptr<Core::ResolverCollection>& collection, const std::string& id) {
		return Member<T>(collection, id);
	}
	static std::string LastSegment(const std::string& ref) { return ref.substr(ref.rfind('/') + 1); }
};

TEST_F(TopologyFiles, ContainerTestNetworkAndSender) {
	for (bool namespaced : {false, true}) {
		SCOPED_TRACE(namespaced);
		log.Clear();
		auto document = Load(Shared("canmatrix__ARXMLContainerTest.arxml"), nullptr, false, namespaced);
		auto topology = document->Topology();
		auto cluster = In<Communication::CANCluster>(topology->Clusters(), "New_CanCluster");
		ASSERT_TRUE(cluster);
		auto clusterConfig = cluster->CopyConfiguration();
		EXPECT_EQ(clusterConfig.clusterbase().baudrate(), 250000u);
		EXPECT_EQ(log.Tagged("ARXML"),
		          (std::vector<Line>{{Level::Warning, "ARXML",
		                              "Baudrate 250000bps and speed 250000kbps of Cluster New_CanCluster do not "
		                              "match, preferring baudrate"}}));

		auto channel = In<Communication::CANChannel>(topology->Channels(), "CANChannel");
		ASSERT_TRUE(channel);
		ASSERT_EQ(clusterConfig.clusterbase().channels_size(), 1);
		EXPECT_EQ(Resolve(clusterConfig.clusterbase().channels(0)), channel);
		ExpectChildren(clusterConfig.clusterbase().channels(), cluster);
		auto channelBase = channel->CopyConfiguration().channelbase();
		EXPECT_EQ(channelBase.frametriggerings_size(), 5);
		EXPECT_EQ(channelBase.pdutriggerings_size(), 17);
		EXPECT_EQ(channelBase.isignaltriggerings_size(), 24);
		ExpectChildren(channelBase.frametriggerings(), channel);
		ExpectChildren(channelBase.pdutriggerings(), channel);
		ExpectChildren(channelBase.isignaltriggerings(), channel);

		std::vector<uint32_t> identifiers;
		for (const auto& reference : channelBase.frametriggerings()) {
			auto triggering = std::dynamic_pointer_cast<Communication::CANFrameTriggering>(Resolve(reference));
			ASSERT_TRUE(triggering) << reference.ref();
			auto config = ConfigOf<Triggering>(*triggering);
			identifiers.push_back(config.identifier());
			EXPECT_EQ(config.addressingmode(), Triggering::Standard);
			EXPECT_EQ(config.txbehavior(), Triggering::TxCANFD);
			EXPECT_EQ(config.rxbehavior(), Triggering::RxAny);
		}
		EXPECT_EQ(identifiers, (std::vector<uint32_t>{100, 101, 99, 1, 2}));

		std::vector<uint64_t> lengths;
		for (const char* name : {"Frame_With_Container", "PDU_Frame", "TestFrame", "Trame4PDUS", "Trame2PDUs"}) {
			auto frame = In<Communication::CANFrame>(topology->Frames(), name);
			ASSERT_TRUE(frame) << name;
			auto base = frame->CopyConfiguration().framebase();
			lengths.push_back(base.length());
			EXPECT_EQ(base.pdus_size(), 1) << name;
		}
		EXPECT_EQ(lengths, (std::vector<uint64_t>{16, 2, 15, 30, 32}));

		auto sender = In<Communication::ECU>(topology->ECUs(), "Sender");
		ASSERT_TRUE(sender);
		ASSERT_EQ(sender->Controllers()->Children().size(), 1u);
		ASSERT_EQ(sender->Connectors()->Children().size(), 1u);
		auto controller = std::dynamic_pointer_cast<Core::ResolverObject>(sender->Controllers()->Children()[0]);
		auto connector = std::dynamic_pointer_cast<Communication::CANConnector>(sender->Connectors()->Children()[0]);
		ASSERT_TRUE(connector);
		EXPECT_EQ(In<Core::ResolverObject>(topology->Controllers(), controller->ID()), controller);
		EXPECT_EQ(In<Communication::CANConnector>(topology->Connectors(), connector->ID()), connector);
		auto attached = channel->Connectors();
		EXPECT_EQ(attached, (std::vector<std::shared_ptr<Communication::Connector>>{connector}));
		EXPECT_TRUE(log.Tagged("Resolver").empty());
	}
}

TEST_F(TopologyFiles, System42) {
	auto document = Load(Shared("cantools__system-4.2.arxml"));
	auto topology = document->Topology();
	auto cluster = In<Communication::CANCluster>(topology->Clusters(), "Cluster0");
	ASSERT_TRUE(cluster);
	auto config = cluster->CopyConfiguration();
	EXPECT_EQ(config.clusterbase().baudrate(), 500000u);
	EXPECT_EQ(config.fdbaudrate(), 2000000u);
	EXPECT_TRUE(config.usefdbaudrate());
	EXPECT_EQ(config.clusterbase().protocolversion(), "can2.0b");
	EXPECT_EQ(MemberIDs(topology->Frames()).size(), 8u);

	std::map<std::string, Triggering> byFrame;
	for (auto& child : topology->Channels()->Children())
		for (auto& grandchild : child->Children())
			if (auto triggering = std::dynamic_pointer_cast<Communication::CANFrameTriggering>(grandchild)) {
				auto c = ConfigOf<Triggering>(*triggering);
				byFrame[LastSegment(c.frametriggeringbase().frame().ref())] = c;
			}
	ASSERT_TRUE(byFrame.count("Message1") && byFrame.count("Message2")) << byFrame.size();
	EXPECT_EQ(byFrame["Message1"].rxbehavior(), Triggering::RxCANFD);
	EXPECT_EQ(byFrame["Message1"].txbehavior(), Triggering::TxCAN20);
	EXPECT_EQ(byFrame["Message2"].addressingmode(), Triggering::Extended);
	EXPECT_EQ(byFrame["Message2"].identifier(), 6u);
	EXPECT_EQ(byFrame["Message2"].txbehavior(), Triggering::TxCANFD);
	EXPECT_EQ(byFrame["Message2"].rxbehavior(), Triggering::RxAny);
	auto withoutPDU = In<Communication::CANFrame>(topology->Frames(), "MessageWithoutPDU");
	ASSERT_TRUE(withoutPDU);
	EXPECT_EQ(withoutPDU->CopyConfiguration().framebase().pdus_size(), 0);

	EXPECT_EQ(MemberIDs(topology->ECUs()), (std::vector<std::string>{"DJ", "Dancer", "Guard"}));
	auto dj = In<Communication::ECU>(topology->ECUs(), "DJ")->CopyConfiguration();
	std::vector<std::string> groups;
	for (const auto& group : dj.associatedisignalipdugroups())
		groups.push_back(group.ref());
	EXPECT_EQ(groups, (std::vector<std::string>{"Packages/PDU_GROUPS/RX/DJ", "Packages/PDU_GROUPS/TX/DJ"}));
	auto dancer = In<Communication::ECU>(topology->ECUs(), "Dancer")->CopyConfiguration();
	ASSERT_EQ(dancer.description().localizations_size(), 1);
	EXPECT_EQ(dancer.description().localizations(0).value(), "Rhythm is a Dancer!");
	EXPECT_EQ(dancer.description().localizations(0).lang(), "FOR-ALL");
	std::vector<std::string> controllers;
	for (auto& child : topology->Controllers()->Children())
		controllers.push_back(std::dynamic_pointer_cast<Core::ResolverObject>(child)->ID());
	std::sort(controllers.begin(), controllers.end());
	EXPECT_EQ(controllers, (std::vector<std::string>{"Observe", "Observe", "Patrol"}));
}

TEST_F(TopologyFiles, CompuMethodNoCategoryTriggeringAndDanglingConnector) {
	auto document = Load(Shared("cantools__compu_method_no_category.arxml"));
	auto topology = document->Topology();
	auto cluster = In<Communication::CANCluster>(topology->Clusters(), "MY_CLUSTER");
	ASSERT_TRUE(cluster);
	auto clusterBase = cluster->CopyConfiguration().clusterbase();
	EXPECT_EQ(clusterBase.protocolname(), "CAN");
	EXPECT_EQ(clusterBase.protocolversion(), "2.0");
	auto channel = std::dynamic_pointer_cast<Communication::CANChannel>(topology->Channels()->Children().at(0));
	auto channelBase = channel->CopyConfiguration().channelbase();
	ASSERT_EQ(channelBase.frametriggerings_size(), 1);
	EXPECT_EQ(channelBase.frametriggerings(0).ref(), "Packages/Cluster/MY_CLUSTER/CHNL/FT_MY_MESSAGE");
	auto triggering =
	    std::dynamic_pointer_cast<Communication::CANFrameTriggering>(Resolve(channelBase.frametriggerings(0)));
	ASSERT_TRUE(triggering);
	auto config = ConfigOf<Triggering>(*triggering);
	EXPECT_EQ(config.identifier(), 1520u);
	EXPECT_EQ(config.rxbehavior(), Triggering::RxCAN20);
	EXPECT_EQ(config.txbehavior(), Triggering::TxCAN20);
	ASSERT_EQ(channelBase.autoattachconnectors_size(), 1);
	EXPECT_EQ(channelBase.autoattachconnectors(0).ref(), "Packages/ECU/Kombi/CN_MY_CLUSTER");
	EXPECT_FALSE(Resolve(channelBase.autoattachconnectors(0)));
	auto resolver = log.Tagged("Resolver");
	ASSERT_EQ(resolver.size(), 1u);
	EXPECT_EQ(resolver[0].level, Level::Warning);
}

TEST_F(TopologyFiles, FloatValuesConnectorWithPorts) {
	auto document = Load(Shared("cantools__system-float-values.arxml"));
	auto connector = Member<Communication::CANConnector>(document->Topology()->Connectors(), "IDCM_A_CCB");
	ASSERT_TRUE(connector);
	auto base = connector->CopyConfiguration().connectorbase();
	EXPECT_EQ(base.controller().ref(), "Packages/Topology/HardwareComponents/IDCM_A/IDCM_A_CCB_Controller");
	std::vector<std::string> ports(base.ecuportrefs().begin(), base.ecuportrefs().end());
	std::string prefix = "Packages/Topology/HardwareComponents/IDCM_A/IDCM_A_CCB/";
	EXPECT_EQ(ports, (std::vector<std::string>{prefix + "Test_Frame_IDCM_A", prefix + "Test_Frame_IDCM_A_CCB",
	                                           prefix + "Message_1", prefix + "Message_2"}));
	auto children = connector->Children();
	std::erase_if(children, [](const auto& child) { return !std::dynamic_pointer_cast<Communication::ConnectorPort>(child); });
	EXPECT_EQ(children.size(), 4u);
	for (const auto& port : ports) {
		auto object = Core::FindOne<Core::ResolverObject>(*app->GetResolver(), Core::URI(port));
		EXPECT_NE(std::find(children.begin(), children.end(), object), children.end()) << port;
	}
	auto framePort = Core::FindOne<Communication::FramePort>(*app->GetResolver(), Core::URI(ports[0]));
	EXPECT_EQ(framePort->CopyConfiguration().connectorportbase().direction(),
	          morvadelle::tarqo::rpc::Communication::DIRECTION_OUT);
}

} // namespace

namespace {

// Every CAN number of the largest description replaced by text that is no number of its kind:
// the import finishes with the defaults in those fields.
TEST_F(TopologyFiles, ContainerTestWithBadNumbers) {
	std::ifstream in(Shared("canmatrix__ARXMLContainerTest.arxml"));
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const std::regex numbers("<(BAUDRATE|SPEED|CAN-FD-BAUDRATE|IDENTIFIER|FRAME-LENGTH)>[^<]*</");
	for (const char* bad : {"x", "-1", "99999999999"}) {
		SCOPED_TRACE(bad);
		auto document = LoadText(std::regex_replace(text, numbers, std::string("<$1>") + bad + "</"));
		auto topology = document->Topology();
		auto cluster = Member<Communication::CANCluster>(topology->Clusters(), "New_CanCluster");
		ASSERT_TRUE(cluster);
		// Only BAUDRATE is 64 bits wide.
		EXPECT_EQ(cluster->CopyConfiguration().clusterbase().baudrate(), bad[0] == '9' ? 99999999999u : 0u);
		auto frames = topology->Frames()->Children();
		EXPECT_EQ(frames.size(), 5u);
		for (auto& child : frames)
			EXPECT_EQ(std::dynamic_pointer_cast<Communication::CANFrame>(child)->CopyConfiguration().framebase().length(), 0u);
		for (auto& child : topology->Channels()->Children().at(0)->Children())
			if (auto triggering = std::dynamic_pointer_cast<Communication::CANFrameTriggering>(child)) {
				auto config = ConfigOf<Triggering>(*triggering);
				EXPECT_EQ(config.identifier(), 0u);
				EXPECT_TRUE(config.useidentifier());
			}
		document.reset();
	}
}

} // namespace

namespace {

// The networks as python3-canmatrix reads them ("canmatrix" on the first line), or, where
// canmatrix cannot read the file, as a plain xml.etree reading of it ("etree"): one line per
// cluster (name, baud rate, FD baud rate), ECU, and frame (cluster, name, identifier, std/ext,
// classic/fd, length). Exits 3 when canmatrix or its XML library is missing.
constexpr const char* CanmatrixReading = R"PY(
import logging, sys
logging.disable(50)
path = sys.argv[1]
try:
    import canmatrix.formats, lxml  # canmatrix reads ARXML through lxml
except ImportError:
    sys.exit(3)
lines = set()
def etree_reading():
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    ns = root.tag[:root.tag.index('}') + 1] if root.tag.startswith('{') else ''
    def t(name): return ns + name
    def text(el, name):
        c = el.find(t(name))
        return c.text if c is not None else None
    def walk(packages, prefix):
        for package in packages.findall(t('AR-PACKAGE')):
            name = text(package, 'SHORT-NAME')
            elements = package.find(t('ELEMENTS'))
            yield from ((prefix + [name], e) for e in (elements if elements is not None else []))
            sub = package.find(t('AR-PACKAGES'))
            if sub is not None:
                yield from walk(sub, prefix + [name])
    top = root.find(t('AR-PACKAGES'))
    elements = list(walk(top, [])) if top is not None else []
    lengths = {}
    for path_, e in elements:
        if e.tag == t('CAN-FRAME'):
            lengths['/' + '/'.join(path_ + [text(e, 'SHORT-NAME')])] = int(text(e, 'FRAME-LENGTH') or 0)
    for _, e in elements:
        if e.tag == t('ECU-INSTANCE'):
            lines.add('ecu %s' % text(e, 'SHORT-NAME'))
    for _, e in elements:
        if e.tag != t('CAN-CLUSTER'):
            continue
        cluster = text(e, 'SHORT-NAME')
        cond = e.find('.//' + t('CAN-CLUSTER-CONDITIONAL'))
        baud = int(text(cond, 'BAUDRATE') or 0)
        fd = int(text(cond, 'CAN-FD-BAUDRATE') or 0)
        lines.add('cluster %s %d %d' % (cluster, baud, fd))
        for ft in e.iter(t('CAN-FRAME-TRIGGERING')):
            ref = text(ft, 'FRAME-REF')
            ext = text(ft, 'CAN-ADDRESSING-MODE') == 'EXTENDED'
            isfd = (text(ft, 'CAN-FD-FRAME-SUPPORT') == 'true' or text(ft, 'CAN-FRAME-RX-BEHAVIOR') == 'CAN-FD'
                    or text(ft, 'CAN-FRAME-TX-BEHAVIOR') == 'CAN-FD')
            lines.add('frame %s %s %d %s %s %d' % (cluster, ref.rsplit('/', 1)[-1], int(text(ft, 'IDENTIFIER')),
                                                   'ext' if ext else 'std', 'fd' if isfd else 'classic', lengths.get(ref, 0)))
try:
    import canmatrix.formats
    dbs = canmatrix.formats.loadp(path)
    for bus, db in dbs.items():
        lines.add('cluster %s %d %d' % (bus, db.baudrate or 0, db.fd_baudrate or 0))
        for ecu in db.ecus:
            lines.add('ecu %s' % ecu.name)
        for f in db.frames:
            lines.add('frame %s %s %d %s %s %d' % (bus, f.name, f.arbitration_id.id,
                                                   'ext' if f.arbitration_id.extended else 'std',
                                                   'fd' if f.is_fd else 'classic', f.size))
    print('canmatrix')
except Exception:
    lines.clear()
    etree_reading()
    print('etree')
for line in sorted(lines):
    print(line)
)PY";

// The same lines from the import.
std::set<std::string> ImportedNetworks(const std::shared_ptr<AUTOSAR::Foundation::ARXML>& document,
                                       Core::Resolver& resolver) {
	std::set<std::string> lines;
	auto topology = document->Topology();
	for (auto& child : topology->ECUs()->Children())
		lines.insert("ecu " + std::dynamic_pointer_cast<Core::ResolverObject>(child)->ID());
	for (auto& child : topology->Clusters()->Children()) {
		auto cluster = std::dynamic_pointer_cast<Communication::CANCluster>(child);
		if (!cluster)
			continue;
		auto config = cluster->CopyConfiguration();
		lines.insert("cluster " + cluster->ID() + " " + std::to_string(config.clusterbase().baudrate()) + " " +
		             std::to_string(config.fdbaudrate()));
		for (auto& channel : cluster->Children())
			for (auto& grandchild : channel->Children()) {
				auto triggering = std::dynamic_pointer_cast<Communication::CANFrameTriggering>(grandchild);
				if (!triggering)
					continue;
				auto t = ConfigOf<Triggering>(*triggering);
				const std::string& ref = t.frametriggeringbase().frame().ref();
				uint64_t length = 0;
				try {
					auto frame = Core::ResolveReference<Communication::CANFrame>(resolver, t.frametriggeringbase().frame());
					length = frame->CopyConfiguration().framebase().length();
				} catch (const std::exception&) {
				}
				bool fd = t.rxbehavior() == Triggering::RxCANFD || t.txbehavior() == Triggering::TxCANFD;
				lines.insert("frame " + cluster->ID() + " " + ref.substr(ref.rfind('/') + 1) + " " +
				             std::to_string(t.identifier()) + (t.addressingmode() == Triggering::Extended ? " ext" : " std") +
				             (fd ? " fd " : " classic ") + std::to_string(length));
			}
	}
	return lines;
}

std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
	std::set<std::string> out;
	std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
	return out;
}

TEST_F(TopologyFiles, NetworksAsCanmatrixReadsThem) {
	if (!std::filesystem::exists("/usr/bin/python3"))
		GTEST_SKIP() << "/usr/bin/python3 is not installed";
	std::filesystem::path data = std::filesystem::path(Shared("cantools__system-4.2.arxml")).parent_path();
	std::string verify = "cd '" + data.parent_path().string() +
	                     "' && grep '/arxml/' SHA256SUMS | sha256sum -c --quiet - >/dev/null 2>&1";
	ASSERT_EQ(std::system(verify.c_str()), 0) << "the shared ARXML files differ from SHA256SUMS";
	std::ofstream(dir / "canmatrix.py") << CanmatrixReading;

	auto read = [&](const std::string& path, std::string& reader) {
		std::string command = "/usr/bin/python3 -I '" + (dir / "canmatrix.py") + "' '" + path + "' 2>/dev/null";
		FILE* pipe = popen(command.c_str(), "r");
		std::string output;
		char buffer[4096];
		while (pipe && !std::feof(pipe))
			if (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
				output.append(buffer, n);
		int status = pipe ? pclose(pipe) : -1;
		std::set<std::string> lines;
		std::istringstream stream(output);
		std::getline(stream, reader);
		for (std::string line; std::getline(stream, line);)
			lines.insert(line);
		return std::make_pair(status, lines);
	};

	struct Case {
		const char* file;
		const char* reader;
		std::set<std::string> onlyCanmatrix; // what the import leaves out, and why
		std::set<std::string> onlyImported;
	};
	const std::vector<Case> cases = {
	    // canmatrix names no ECU of this file (it holds Sender) and rounds the lengths 15 and 30
	    // up to the next CAN FD length.
	    {"canmatrix__ARXMLContainerTest.arxml", "canmatrix",
	     {"frame New_CanCluster TestFrame 99 std fd 16", "frame New_CanCluster Trame4PDUS 1 std fd 32"},
	     {"ecu Sender", "frame New_CanCluster TestFrame 99 std fd 15", "frame New_CanCluster Trame4PDUS 1 std fd 30"}},
	    {"canmatrix__ARXML_min_max.arxml", "canmatrix", {}, {}},
	    {"cantools__compu_method_no_category.arxml", "canmatrix", {}, {}},
	    {"cantools__system-float-values.arxml", "canmatrix", {}, {}},
	    {"cantools__ecu-extract-4.2.arxml", "canmatrix", {}, {}},
	    // An AUTOSAR 3.x description: not imported.
	    {"canmatrix__ARXMLSecuredPDUTest.arxml", "canmatrix",
	     {"cluster CAN 0 0", "ecu testBU", "frame CAN FRAME_extendedFrame 18 ext classic 8",
	      "frame CAN FRAME_testFrame1_SEC 291 std classic 8"},
	     {}},
	    // ECU configuration only: canmatrix makes frames of its PDUs, the import reads no configuration.
	    {"canmatrix__MyECU.ecuc.arxml", "canmatrix",
	     {"cluster  0 0", "frame  msg_Receive_oCAN00_3abd61be 0 std classic 1",
	      "frame  msg_Transmit_oCAN00_3abd61be 0 std classic 1"},
	     {}},
	    // canmatrix fails on these two.
	    {"cantools__system-4.2.arxml", "etree", {}, {}},
	    {"cantools__system-3.2.3.arxml", "etree", {}, {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.file);
		std::string reader;
		auto [status, expected] = read(Shared(c.file), reader);
		if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
			GTEST_SKIP() << "python3-canmatrix with python3-lxml is not installed for /usr/bin/python3";
		ASSERT_EQ(status, 0);
		EXPECT_EQ(reader, c.reader);
		log.Clear();
		auto document = Load(Shared(c.file));
		auto imported = ImportedNetworks(document, *app->GetResolver());
		EXPECT_EQ(Minus(expected, imported), c.onlyCanmatrix);
		EXPECT_EQ(Minus(imported, expected), c.onlyImported);
		if (std::string(c.file) == "canmatrix__ARXMLSecuredPDUTest.arxml") {
			EXPECT_FALSE(log.Tagged("ARXML").empty());
		}
		document.reset();
	}

	// Without BAUDRATE, min_max's SPEED 250000 is kbit/s here and bit/s to canmatrix.
	std::ifstream in(Shared("canmatrix__ARXML_min_max.arxml"));
	std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	IOTest::WriteFile(dir / "speed.arxml", std::regex_replace(text, std::regex("<BAUDRATE>[^<]*</BAUDRATE>"), ""));
	std::string reader;
	auto [status, expected] = read(dir / "speed.arxml", reader);
	ASSERT_EQ(status, 0);
	auto imported = ImportedNetworks(Load(dir / "speed.arxml"), *app->GetResolver());
	EXPECT_EQ(Minus(expected, imported), (std::set<std::string>{"cluster New_CanCluster 250000 0"}));
	EXPECT_EQ(Minus(imported, expected), (std::set<std::string>{"cluster New_CanCluster 250000000 0"}));
}

} // namespace
