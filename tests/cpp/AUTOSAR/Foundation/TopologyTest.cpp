// Fragments: clusters, channels, frames, frame triggerings, ECU instances, controllers,
// connectors and ports, each rule on a table of small cases.

#include "ARXMLTestSupport.h"

#include "AUTOSAR/Foundation/CANProcessors.h"
#include "AUTOSAR/Foundation/CommunicationProcessors.h"
#include "AUTOSAR/Foundation/ECUInstanceProcessor.h"
#include "Communication/CANChannel.h"
#include "Communication/CANCluster.h"
#include "Communication/CANConnector.h"
#include "Communication/CANController.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ConnectorPort.h"
#include "Communication/ECU.h"
#include "Communication/EthernetConnector.h"
#include "Communication/EthernetController.h"
#include "Communication/FlexRayConnector.h"
#include "Communication/FlexRayController.h"
#include "Communication/LINConnector.h"
#include "Communication/LINController.h"
#include "Communication/Topology.h"
#include "Core/ReferenceResolution.h"
#include "Core/Resolver.h"

#include <limits>
#include <map>

namespace {

using namespace ARXMLTest;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;
namespace Config = morvadelle::tarqo::rpc::Communication;

template <typename Message>
Message ConfigOf(const Core::ResolverObject& object) {
	auto clone = object.CloneConfiguration();
	return dynamic_cast<const Message&>(*clone);
}

std::string Cluster(const std::string& inside) {
	return "<CAN-CLUSTER>" + inside + "</CAN-CLUSTER>";
}
std::string Variant(const std::string& inside) {
	return "<CAN-CLUSTER-CONDITIONAL>" + inside + "</CAN-CLUSTER-CONDITIONAL>";
}
std::string Channels(const std::string& inside) {
	return "<PHYSICAL-CHANNELS>" + inside + "</PHYSICAL-CHANNELS>";
}
std::string Named(const char* tag, const std::string& name, const std::string& inside = "") {
	return std::string("<") + tag + "><SHORT-NAME>" + name + "</SHORT-NAME>" + inside + "</" + tag + ">";
}

class ARXMLTopology : public Fixture {
protected:
	std::shared_ptr<Communication::Topology> Load(const std::string& elements) {
		document = LoadText(InPackage(elements));
		return document->Topology();
	}
	template <typename T>
	std::shared_ptr<T> Get(const std::shared_ptr<Core::ResolverCollection>& collection, const std::string& id) {
		return Member<T>(collection, id);
	}
	std::vector<Line> ARXMLLines() const { return log.Tagged("ARXML"); }

	std::shared_ptr<AUTOSAR::Foundation::ARXML> document;
};

TEST_F(ARXMLTopology, BaudRateRule) {
	constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
	struct Case {
		std::string parameters;
		uint64_t baudRate;
		std::string warning;
	};
	for (const auto& [parameters, baudRate, warning] : std::vector<Case>{
	         {"<BAUDRATE>500000</BAUDRATE><SPEED>500</SPEED>", 500000, ""},
	         {"<BAUDRATE>500000</BAUDRATE><SPEED>250</SPEED>", 500000,
	          "Baudrate 500000bps and speed 250kbps of Cluster C do not match, preferring baudrate"},
	         {"<SPEED>500</SPEED>", 500000, ""},
	         {"", 0, ""},
	         {"<BAUDRATE>1500</BAUDRATE><SPEED>1</SPEED>", 1500, ""},
	         {"<BAUDRATE>10000000000</BAUDRATE>", 10000000000u, ""},
	         {"<SPEED>18446744073709552</SPEED>", max, ""},
	         {"<SPEED>x</SPEED>", 0, ""},
	         {"<BAUDRATE>-1</BAUDRATE>", 0, ""},
	     }) {
		log.Clear();
		auto topology = Load(Cluster("<SHORT-NAME>C</SHORT-NAME>" + parameters));
		auto cluster = Get<Communication::CANCluster>(topology->Clusters(), "C");
		ASSERT_TRUE(cluster) << parameters;
		EXPECT_EQ(ConfigOf<Config::CANCluster>(*cluster).clusterbase().baudrate(), baudRate) << parameters;
		std::vector<Line> expected;
		if (!warning.empty())
			expected.push_back({Level::Warning, "ARXML", warning});
		EXPECT_EQ(ARXMLLines(), expected) << parameters;
	}
}

TEST_F(ARXMLTopology, ClusterVariantsChannelsAndNames) {
	auto topology = Load(
	    Cluster("<SHORT-NAME>C</SHORT-NAME><CAN-CLUSTER-VARIANTS>" +
	            Variant("<BAUDRATE>500000</BAUDRATE><CAN-FD-BAUDRATE>2000000</CAN-FD-BAUDRATE>" +
	                    Channels(Named("CAN-PHYSICAL-CHANNEL", "A") + "<CAN-PHYSICAL-CHANNEL/>" +
	                             Named("LIN-PHYSICAL-CHANNEL", "L") + Named("CAN-PHYSICAL-CHANNEL", "B"))) +
	            Variant("<BAUDRATE>1</BAUDRATE>" + Channels(Named("CAN-PHYSICAL-CHANNEL", "Second"))) +
	            Variant("") + "</CAN-CLUSTER-VARIANTS>") +
	    Cluster(Channels(Named("CAN-PHYSICAL-CHANNEL", "OfUnnamed"))) + Cluster("<SHORT-NAME>Plain</SHORT-NAME>"));
	auto cluster = Get<Communication::CANCluster>(topology->Clusters(), "C");
	ASSERT_TRUE(cluster);
	auto config = ConfigOf<Config::CANCluster>(*cluster);
	EXPECT_EQ(config.clusterbase().baudrate(), 500000u);
	EXPECT_EQ(config.fdbaudrate(), 2000000u);
	EXPECT_TRUE(config.usefdbaudrate());
	std::vector<std::string> refs;
	for (const auto& channel : config.clusterbase().channels())
		refs.push_back(channel.ref());
	EXPECT_EQ(refs, (std::vector<std::string>{"Packages/P/C/A", "Packages/P/C/B"}));
	std::vector<std::string> children;
	for (auto& child : cluster->Children())
		if (auto channel = std::dynamic_pointer_cast<Communication::CANChannel>(child))
			children.push_back(channel->ID());
	std::sort(children.begin(), children.end());
	EXPECT_EQ(children, (std::vector<std::string>{"A", "B"}));
	EXPECT_EQ(MemberIDs(topology->Channels()), (std::vector<std::string>{"A", "B"}));
	EXPECT_EQ(MemberIDs(topology->Clusters()), (std::vector<std::string>{"C", "Plain"}));
	auto plain = ConfigOf<Config::CANCluster>(*Get<Communication::CANCluster>(topology->Clusters(), "Plain"));
	EXPECT_EQ(plain.fdbaudrate(), 0u);
	EXPECT_FALSE(plain.usefdbaudrate());
	Line variants{Level::Warning, "ARXML", "CLUSTER C in f.arxml has multiple variants, only importing first"};
	EXPECT_EQ(ARXMLLines(), (std::vector<Line>{variants, variants}));
}

TEST_F(ARXMLTopology, ChannelTriggeringsAndConnectorReferences) {
	auto topology = Load(Cluster(
	    "<SHORT-NAME>C</SHORT-NAME>" +
	    Channels(Named("CAN-PHYSICAL-CHANNEL", "Ch",
	                   "<COMM-CONNECTORS><COMMUNICATION-CONNECTOR-REF-CONDITIONAL>"
	                   "<COMMUNICATION-CONNECTOR-REF>/E/X/N</COMMUNICATION-CONNECTOR-REF>"
	                   "</COMMUNICATION-CONNECTOR-REF-CONDITIONAL><COMMUNICATION-CONNECTOR-REF-CONDITIONAL>"
	                   "<COMMUNICATION-CONNECTOR-REF/></COMMUNICATION-CONNECTOR-REF-CONDITIONAL>"
	                   "<COMMUNICATION-CONNECTOR-REF-CONDITIONAL>"
	                   "<COMMUNICATION-CONNECTOR-REF>/E/X/N</COMMUNICATION-CONNECTOR-REF>"
	                   "</COMMUNICATION-CONNECTOR-REF-CONDITIONAL></COMM-CONNECTORS>"
	                   "<FRAME-TRIGGERINGS>" +
	                       Named("CAN-FRAME-TRIGGERING", "FT1",
	                             "<FRAME-REF>/F/M</FRAME-REF><FRAME-PORT-REFS><FRAME-PORT-REF>/E/X/N/P1</FRAME-PORT-REF>"
	                             "<FRAME-PORT-REF>rel/P2</FRAME-PORT-REF><FRAME-PORT-REF/></FRAME-PORT-REFS>"
	                             "<PDU-TRIGGERINGS><PDU-TRIGGERING-REF-CONDITIONAL><PDU-TRIGGERING-REF>/C/Ch/PT1"
	                             "</PDU-TRIGGERING-REF></PDU-TRIGGERING-REF-CONDITIONAL><PDU-TRIGGERING-REF>/C/Ch/PT2"
	                             "</PDU-TRIGGERING-REF></PDU-TRIGGERINGS>") +
	                       "<CAN-FRAME-TRIGGERING><IDENTIFIER>1</IDENTIFIER></CAN-FRAME-TRIGGERING>" +
	                       Named("CAN-FRAME-TRIGGERING", "FT2", "<FRAME-REF>/Nowhere</FRAME-REF>") +
	                       "</FRAME-TRIGGERINGS><PDU-TRIGGERINGS>" + Named("PDU-TRIGGERING", "PT1") +
	                       "<PDU-TRIGGERING/></PDU-TRIGGERINGS><I-SIGNAL-TRIGGERINGS>" +
	                       Named("I-SIGNAL-TRIGGERING", "ST1") + "</I-SIGNAL-TRIGGERINGS>"))));
	auto channel = Get<Communication::CANChannel>(topology->Channels(), "Ch");
	ASSERT_TRUE(channel);
	auto base = ConfigOf<Config::CANChannel>(*channel).channelbase();
	auto texts = [](const auto& references) {
		std::vector<std::string> out;
		for (const auto& reference : references)
			out.push_back(reference.ref());
		return out;
	};
	EXPECT_EQ(texts(base.autoattachconnectors()), (std::vector<std::string>{"Packages/E/X/N", "Packages/E/X/N"}));
	EXPECT_EQ(texts(base.frametriggerings()), (std::vector<std::string>{"Packages/P/C/Ch/FT1", "Packages/P/C/Ch/FT2"}));
	EXPECT_EQ(texts(base.pdutriggerings()), (std::vector<std::string>{"Packages/P/C/Ch/PT1"}));
	EXPECT_EQ(texts(base.isignaltriggerings()), (std::vector<std::string>{"Packages/P/C/Ch/ST1"}));
	std::vector<std::string> children;
	for (auto& child : channel->Children())
		if (auto object = std::dynamic_pointer_cast<Communication::Triggering>(child))
			children.push_back(object->ID());
	std::sort(children.begin(), children.end());
	EXPECT_EQ(children, (std::vector<std::string>{"FT1", "FT2", "PT1", "ST1"}));
	EXPECT_EQ(MemberIDs(At(document, {"P"})), (std::vector<std::string>{"C", "Ch", "FT1", "FT2", "PT1", "ST1"}));

	auto ft1 = ConfigOf<Config::CANFrameTriggering>(*Member(At(document, {"P"}), "FT1")).frametriggeringbase();
	EXPECT_EQ(ft1.frame().ref(), "Packages/F/M");
	EXPECT_EQ(texts(ft1.frameports()), (std::vector<std::string>{"Packages/E/X/N/P1", "Packages/rel/P2"}));
	EXPECT_EQ(texts(ft1.pdutriggerings()), (std::vector<std::string>{"Packages/C/Ch/PT1", "Packages/C/Ch/PT2"}));
}

TEST_F(ARXMLTopology, CANFrameTriggeringFields) {
	using T = Config::CANFrameTriggering;
	struct Case {
		std::string children;
		T::AddressingModes mode;
		T::RxBehaviors rx;
		T::TxBehaviors tx;
		std::string warning;
	};
	const std::string prefix = "CAN-FRAME-TRIGGERING FT in f.arxml has unknown ";
	for (const auto& [children, mode, rx, tx, warning] : std::vector<Case>{
	         {"", T::Standard, T::RxAny, T::TxCAN20, ""},
	         {"<CAN-ADDRESSING-MODE>EXTENDED</CAN-ADDRESSING-MODE>", T::Extended, T::RxAny, T::TxCAN20, ""},
	         {"<CAN-ADDRESSING-MODE>STANDARD</CAN-ADDRESSING-MODE>", T::Standard, T::RxAny, T::TxCAN20, ""},
	         {"<CAN-ADDRESSING-MODE>MIXED</CAN-ADDRESSING-MODE>", T::Standard, T::RxAny, T::TxCAN20,
	          prefix + "CAN-ADDRESSING-MODE MIXED"},
	         {"<CAN-ADDRESSING-MODE>standard</CAN-ADDRESSING-MODE>", T::Standard, T::RxAny, T::TxCAN20,
	          prefix + "CAN-ADDRESSING-MODE standard"},
	         {"<CAN-FD-FRAME-SUPPORT>true</CAN-FD-FRAME-SUPPORT>", T::Standard, T::RxCANFD, T::TxCANFD, ""},
	         {"<CAN-FD-FRAME-SUPPORT>false</CAN-FD-FRAME-SUPPORT>", T::Standard, T::RxAny, T::TxCAN20, ""},
	         {"<CAN-FD-FRAME-SUPPORT>maybe</CAN-FD-FRAME-SUPPORT>", T::Standard, T::RxAny, T::TxCAN20, ""},
	         {"<CAN-FRAME-RX-BEHAVIOR>CAN-FD</CAN-FRAME-RX-BEHAVIOR><CAN-FRAME-TX-BEHAVIOR>CAN-20</CAN-FRAME-TX-BEHAVIOR>",
	          T::Standard, T::RxCANFD, T::TxCAN20, ""},
	         {"<CAN-FD-FRAME-SUPPORT>true</CAN-FD-FRAME-SUPPORT><CAN-FRAME-RX-BEHAVIOR>CAN-20</CAN-FRAME-RX-BEHAVIOR>",
	          T::Standard, T::RxCAN20, T::TxCANFD, ""},
	         {"<CAN-FRAME-RX-BEHAVIOR>ANY</CAN-FRAME-RX-BEHAVIOR>", T::Standard, T::RxAny, T::TxCAN20, ""},
	         {"<CAN-FRAME-TX-BEHAVIOR/>", T::Standard, T::RxAny, T::TxCAN20, prefix + "CAN-FRAME-TX-BEHAVIOR "},
	         {"<CAN-FRAME-RX-BEHAVIOR>FD</CAN-FRAME-RX-BEHAVIOR>", T::Standard, T::RxAny, T::TxCAN20,
	          prefix + "CAN-FRAME-RX-BEHAVIOR FD"},
	     }) {
		log.Clear();
		auto topology = Load(Cluster("<SHORT-NAME>C</SHORT-NAME>" +
		                             Channels(Named("CAN-PHYSICAL-CHANNEL", "Ch",
		                                            "<FRAME-TRIGGERINGS>" +
		                                                Named("CAN-FRAME-TRIGGERING", "FT", children) +
		                                                "</FRAME-TRIGGERINGS>"))));
		auto config = ConfigOf<T>(*Member(At(document, {"P"}), "FT"));
		EXPECT_EQ(config.addressingmode(), mode) << children;
		EXPECT_EQ(config.rxbehavior(), rx) << children;
		EXPECT_EQ(config.txbehavior(), tx) << children;
		std::vector<Line> expected;
		if (!warning.empty())
			expected.push_back({Level::Warning, "ARXML", warning});
		EXPECT_EQ(ARXMLLines(), expected) << children;
	}
}

TEST_F(ARXMLTopology, CANFrameTriggeringNumbers) {
	using T = Config::CANFrameTriggering;
	Load(Cluster("<SHORT-NAME>C</SHORT-NAME>" +
	             Channels(Named("CAN-PHYSICAL-CHANNEL", "Ch",
	                            "<FRAME-TRIGGERINGS>" +
	                                Named("CAN-FRAME-TRIGGERING", "Ext",
	                                      "<CAN-ADDRESSING-MODE>EXTENDED</CAN-ADDRESSING-MODE>"
	                                      "<IDENTIFIER>419430400</IDENTIFIER><J-1939-REQUESTABLE>true</J-1939-REQUESTABLE>"
	                                      "<RX-IDENTIFIER-RANGE><LOWER-CAN-ID>256</LOWER-CAN-ID></RX-IDENTIFIER-RANGE>"
	                                      "<RX-MASK>2047</RX-MASK><TX-MASK>0x7FF</TX-MASK>") +
	                                Named("CAN-FRAME-TRIGGERING", "Bad",
	                                      "<IDENTIFIER>99999999999</IDENTIFIER><RX-MASK>-1</RX-MASK>") +
	                                "</FRAME-TRIGGERINGS>"))));
	auto ext = ConfigOf<T>(*Member(At(document, {"P"}), "Ext"));
	EXPECT_EQ(ext.addressingmode(), T::Extended);
	EXPECT_EQ(ext.identifier(), 419430400u);
	EXPECT_TRUE(ext.useidentifier());
	EXPECT_TRUE(ext.j1939requestable());
	ASSERT_TRUE(ext.has_rxidentifierrange());
	EXPECT_EQ(ext.rxidentifierrange().lower(), 256u);
	EXPECT_EQ(ext.rxidentifierrange().upper(), 0u);
	EXPECT_EQ(ext.rxmask(), 2047u);
	EXPECT_EQ(ext.txmask(), 2047u);
	EXPECT_TRUE(ext.userxmask() && ext.usetxmask());
	auto bad = ConfigOf<T>(*Member(At(document, {"P"}), "Bad"));
	EXPECT_EQ(bad.identifier(), 0u);
	EXPECT_TRUE(bad.useidentifier());
	EXPECT_EQ(bad.rxmask(), 0u);
	EXPECT_FALSE(bad.has_rxidentifierrange());
}

TEST_F(ARXMLTopology, FramesAndUnnamedElements) {
	auto topology = Load(
	    Named("CAN-FRAME", "F8",
	          "<FRAME-LENGTH>8</FRAME-LENGTH><PDU-TO-FRAME-MAPPINGS><PDU-TO-FRAME-MAPPING><SHORT-NAME>a</SHORT-NAME>"
	          "</PDU-TO-FRAME-MAPPING><PDU-TO-FRAME-MAPPING><SHORT-NAME>b</SHORT-NAME></PDU-TO-FRAME-MAPPING>"
	          "</PDU-TO-FRAME-MAPPINGS>") +
	    Named("CAN-FRAME", "NoLength") + "<CAN-FRAME><FRAME-LENGTH>8</FRAME-LENGTH></CAN-FRAME>" +
	    Cluster("<SHORT-NAME>C</SHORT-NAME>" +
	            Channels("<CAN-PHYSICAL-CHANNEL><FRAME-TRIGGERINGS>" + Named("CAN-FRAME-TRIGGERING", "Hidden") +
	                     "</FRAME-TRIGGERINGS></CAN-PHYSICAL-CHANNEL>" +
	                     Named("CAN-PHYSICAL-CHANNEL", "Ch",
	                           "<FRAME-TRIGGERINGS><CAN-FRAME-TRIGGERING/></FRAME-TRIGGERINGS>"))) +
	    Named("ECU-INSTANCE", "After"));
	auto f8 = ConfigOf<Config::CANFrame>(*Get<Communication::CANFrame>(topology->Frames(), "F8")).framebase();
	EXPECT_EQ(f8.length(), 8u);
	EXPECT_TRUE(f8.uselength());
	EXPECT_EQ(f8.pdus_size(), 2);
	auto plain = ConfigOf<Config::CANFrame>(*Get<Communication::CANFrame>(topology->Frames(), "NoLength")).framebase();
	EXPECT_EQ(plain.length(), 0u);
	EXPECT_FALSE(plain.uselength());
	EXPECT_EQ(MemberIDs(topology->Frames()), (std::vector<std::string>{"F8", "NoLength"}));
	EXPECT_EQ(MemberIDs(At(document, {"P"})), (std::vector<std::string>{"After", "C", "Ch", "F8", "NoLength"}));
	auto channel = Get<Communication::CANChannel>(topology->Channels(), "Ch");
	EXPECT_EQ(ConfigOf<Config::CANChannel>(*channel).channelbase().frametriggerings_size(), 0);
	EXPECT_EQ(ARXMLLines(), std::vector<Line>{});
}

TEST_F(ARXMLTopology, ECUBuildsConnectorsThenControllersPerBus) {
	// Every element carries the same UUID: each object made after the first is logged with a
	// random one, which shows the order in which they are made.
	auto same = [](const char* tag, const char* name) {
		return std::string("<") + tag + " UUID=\"0b5c3e6a-1f4e-4c7c-9a44-2d1f0e3b7a10\"><SHORT-NAME>" + name +
		       "</SHORT-NAME></" + tag + ">";
	};
	const std::string controllers = "<COMM-CONTROLLERS>" + same("LIN-COMMUNICATION-CONTROLLER", "LinCtl") +
	                                same("ETHERNET-COMMUNICATION-CONTROLLER", "EthCtl") +
	                                same("FLEXRAY-COMMUNICATION-CONTROLLER", "FrCtl") +
	                                same("CAN-COMMUNICATION-CONTROLLER", "CanCtl") +
	                                "<CAN-COMMUNICATION-CONTROLLER/></COMM-CONTROLLERS>";
	const std::string connectors = "<CONNECTORS>" + same("LIN-COMMUNICATION-CONNECTOR", "LinCn") +
	                               same("ETHERNET-COMMUNICATION-CONNECTOR", "EthCn") +
	                               same("FLEXRAY-COMMUNICATION-CONNECTOR", "FrCn") +
	                               same("CAN-COMMUNICATION-CONNECTOR", "CanCn1") +
	                               same("CAN-COMMUNICATION-CONNECTOR", "CanCn2") + "</CONNECTORS>";
	const std::vector<std::string> laterOnes = {"CanCn2", "CanCtl", "FrCn", "FrCtl", "EthCn", "EthCtl", "LinCn", "LinCtl"};
	for (const auto& inside : {controllers + connectors, connectors + controllers}) {
		document.reset(); // frees the UUID
		log.Clear();
		auto topology = Load(Named("ECU-INSTANCE", "E", inside));
		auto ecu = Get<Communication::ECU>(topology->ECUs(), "E");
		ASSERT_TRUE(ecu);
		std::vector<std::string> replaced;
		for (const auto& line : ARXMLLines())
			replaced.push_back(line.message.substr(21, line.message.find(' ', 21) - 21));
		EXPECT_EQ(replaced, laterOnes);
		std::vector<std::string> children;
		for (auto& child : ecu->Children())
			if (std::dynamic_pointer_cast<Communication::Controller>(child) ||
			    std::dynamic_pointer_cast<Communication::Connector>(child))
				children.push_back(std::dynamic_pointer_cast<Core::ResolverObject>(child)->ID());
		std::sort(children.begin(), children.end());
		const std::vector<std::string> controllerIDs = {"CanCtl", "EthCtl", "FrCtl", "LinCtl"};
		const std::vector<std::string> connectorIDs = {"CanCn1", "CanCn2", "EthCn", "FrCn", "LinCn"};
		std::vector<std::string> all = controllerIDs;
		all.insert(all.end(), connectorIDs.begin(), connectorIDs.end());
		std::sort(all.begin(), all.end());
		EXPECT_EQ(children, all);
		EXPECT_EQ(MemberIDs(ecu->Controllers()), controllerIDs);
		EXPECT_EQ(MemberIDs(ecu->Connectors()), connectorIDs);
		EXPECT_EQ(MemberIDs(topology->Controllers()), controllerIDs);
		EXPECT_EQ(MemberIDs(topology->Connectors()), connectorIDs);
		EXPECT_TRUE(Get<Communication::EthernetConnector>(topology->Connectors(), "EthCn"));
		EXPECT_TRUE(Get<Communication::EthernetController>(topology->Controllers(), "EthCtl"));
		EXPECT_TRUE(Get<Communication::FlexRayController>(topology->Controllers(), "FrCtl"));
		EXPECT_TRUE(Get<Communication::LINConnector>(topology->Connectors(), "LinCn"));
		EXPECT_TRUE(Get<Communication::LINController>(topology->Controllers(), "LinCtl"));
	}
}

TEST_F(ARXMLTopology, ECUParameters) {
	auto topology = Load(
	    Named("ECU-INSTANCE", "E",
	          "<ASSOCIATED-COM-I-PDU-GROUP-REFS><ASSOCIATED-COM-I-PDU-GROUP-REF>G/Rx</ASSOCIATED-COM-I-PDU-GROUP-REF>"
	          "<ASSOCIATED-COM-I-PDU-GROUP-REF/><ASSOCIATED-COM-I-PDU-GROUP-REF>/G/Tx</ASSOCIATED-COM-I-PDU-GROUP-REF>"
	          "</ASSOCIATED-COM-I-PDU-GROUP-REFS><COM-CONFIGURATION-RX-TIME-BASE>0.005</COM-CONFIGURATION-RX-TIME-BASE>"
	          "<COM-CONFIGURATION-TX-TIME-BASE>x</COM-CONFIGURATION-TX-TIME-BASE>"
	          "<PN-RESET-TIME>2.5</PN-RESET-TIME><DIAGNOSTIC-ADDRESS>4294967296</DIAGNOSTIC-ADDRESS>"
	          "<SLEEP-MODE-SUPPORTED>true</SLEEP-MODE-SUPPORTED><WAKE-UP-OVER-BUS-SUPPORTED>no</WAKE-UP-OVER-BUS-SUPPORTED>") +
	    "<ECU-INSTANCE><CONNECTORS>" + Named("CAN-COMMUNICATION-CONNECTOR", "Orphan") + "</CONNECTORS></ECU-INSTANCE>");
	auto config = ConfigOf<Config::ECU>(*Get<Communication::ECU>(topology->ECUs(), "E"));
	ASSERT_EQ(config.associatedisignalipdugroups_size(), 2);
	EXPECT_EQ(config.associatedisignalipdugroups(0).ref(), "Packages/G/Rx");
	EXPECT_EQ(config.associatedisignalipdugroups(1).ref(), "Packages/G/Tx");
	EXPECT_EQ(config.rxtimebasesecs(), 0.005);
	EXPECT_TRUE(config.userxtimebasesecs());
	EXPECT_EQ(config.txtimebasesecs(), 0.0);
	EXPECT_TRUE(config.usetxtimebasesecs());
	EXPECT_FALSE(config.usegatewaytimebasesecs());
	EXPECT_EQ(config.partialnetworkingresettimesecs(), 2.5);
	EXPECT_TRUE(config.usepartialnetworkingresettimesecs());
	EXPECT_EQ(config.diagnosticaddress(), 4294967296);
	EXPECT_TRUE(config.usediagnosticaddress());
	EXPECT_TRUE(config.sleepmodesupported());
	EXPECT_FALSE(config.wakeupoverbussupported());
	EXPECT_EQ(config.mode(), Config::ECUMode::Disabled);
	EXPECT_EQ(MemberIDs(topology->ECUs()), (std::vector<std::string>{"E"}));
	EXPECT_TRUE(MemberIDs(topology->Connectors()).empty());
}

TEST_F(ARXMLTopology, ControllerVariants) {
	auto topology = Load(Named(
	    "ECU-INSTANCE", "E",
	    "<COMM-CONTROLLERS><CAN-COMMUNICATION-CONTROLLER><CAN-COMMUNICATION-CONTROLLER-VARIANTS>"
	    "<CAN-COMMUNICATION-CONTROLLER-CONDITIONAL/><CAN-COMMUNICATION-CONTROLLER-CONDITIONAL/>"
	    "</CAN-COMMUNICATION-CONTROLLER-VARIANTS><SHORT-NAME>Late</SHORT-NAME></CAN-COMMUNICATION-CONTROLLER>"
	    "<FLEXRAY-COMMUNICATION-CONTROLLER><SHORT-NAME>Fr</SHORT-NAME><FLEXRAY-COMMUNICATION-CONTROLLER-VARIANTS>"
	    "<FLEXRAY-COMMUNICATION-CONTROLLER-CONDITIONAL><KEY-SLOT-ID>7</KEY-SLOT-ID>"
	    "</FLEXRAY-COMMUNICATION-CONTROLLER-CONDITIONAL><FLEXRAY-COMMUNICATION-CONTROLLER-CONDITIONAL>"
	    "<KEY-SLOT-ID>9</KEY-SLOT-ID><LISTEN-TIMEOUT>5</LISTEN-TIMEOUT></FLEXRAY-COMMUNICATION-CONTROLLER-CONDITIONAL>"
	    "</FLEXRAY-COMMUNICATION-CONTROLLER-VARIANTS></FLEXRAY-COMMUNICATION-CONTROLLER></COMM-CONTROLLERS>"));
	EXPECT_EQ(MemberIDs(topology->Controllers()), (std::vector<std::string>{"Fr", "Late"}));
	auto fr = ConfigOf<Config::FlexRayController>(*Get<Communication::FlexRayController>(topology->Controllers(), "Fr"));
	EXPECT_EQ(fr.keyslotid(), 7u);
	EXPECT_EQ(fr.listentimeout(), 0u);
	EXPECT_EQ(ARXMLLines(),
	          (std::vector<Line>{
	              {Level::Warning, "ARXML", "COMMUNICATION-CONTROLLER  in f.arxml has multiple variants, only importing first"},
	              {Level::Warning, "ARXML",
	               "COMMUNICATION-CONTROLLER Fr in f.arxml has multiple variants, only importing first"}}));
}

TEST_F(ARXMLTopology, FlexRayControllerFieldsEachInTheirOwnField) {
	using F = Config::FlexRayController;
	struct Case {
		const char* tag;
		uint32_t (F::*number)() const;
		bool (F::*flag)() const;
	};
	const std::vector<Case> cases = {
	    {"ACCEPTED-STARTUP-RANGE", &F::acceptstartuprangemicroticks, nullptr},
	    {"ALLOW-HALT-DUE-TO-CLOCK", nullptr, &F::allowhaltduetoclock},
	    {"ALLOW-PASSIVE-TO-ACTIVE", &F::allowpassivetoactivecyclepairs, nullptr},
	    {"CLUSTER-DRIFT-DAMPING", &F::clusterdriftdamping, nullptr},
	    {"DECODING-CORRECTION", &F::decodingcorrectionmicroticks, nullptr},
	    {"DELAY-COMPENSATION-A", &F::delaycompensationamicroticks, nullptr},
	    {"DELAY-COMPENSATION-B", &F::delaycompensationbmicroticks, nullptr},
	    {"EXTERN-OFFSET-CORRECTION", &F::externoffsetcorrectionmicroticks, nullptr},
	    {"EXTERN-RATE-CORRECTION", &F::externratecorrectionmicroticks, nullptr},
	    {"KEY-SLOT-ID", &F::keyslotid, nullptr},
	    {"KEY-SLOT-ONLY-ENABLED", nullptr, &F::keyslotonlyenabled},
	    {"KEY-SLOT-FOR-START-UP", nullptr, &F::keyslotusedforstartup},
	    {"KEY-SLOT-FOR-SYNC", nullptr, &F::keyslotusedforsync},
	    {"LATEST-TX", &F::latesttxminislot, nullptr},
	    {"LISTEN-TIMEOUT", &F::listentimeout, nullptr},
	    {"MACRO-INITIAL-OFFSET-A", &F::macroinitialoffseta, nullptr},
	    {"MACRO-INITIAL-OFFSET-B", &F::macroinitialoffsetb, nullptr},
	    {"MICRO-INITIAL-OFFSET-A", &F::microinitialoffseta, nullptr},
	    {"MICRO-INITIAL-OFFSET-B", &F::microinitialoffsetb, nullptr},
	    {"MICRO-PER-CYCLE", &F::micropercycle, nullptr},
	    {"OFFSET-CORRECTION-OUT", &F::offsetcorrectionoutmicroticks, nullptr},
	    {"RATE-CORRECTION-OUT", &F::ratecorrectionoutmicroticks, nullptr},
	    {"SECOND-KEY-SLOT-ID", &F::secondkeyslotid, nullptr},
	    {"TWO-KEY-SLOT-MODE", nullptr, &F::twokeyslotmode},
	    {"WAKE-UP-PATTERN", &F::wakeuppattern, nullptr},
	};
	// Each tag with a value of its own (numbers 1000 + index, flags true) in one controller, plus
	// the parameters that are not kept.
	std::string children = "<MICROTICK-DURATION>3</MICROTICK-DURATION><SAMPLES-PER-MICROTICK>4</SAMPLES-PER-MICROTICK>";
	for (size_t i = 0; i < cases.size(); ++i)
		children += std::string("<") + cases[i].tag + ">" + (cases[i].number ? std::to_string(1000 + i) : "true") +
		            "</" + cases[i].tag + ">";
	auto topology = Load(Named("ECU-INSTANCE", "E",
	                           "<COMM-CONTROLLERS>" + Named("FLEXRAY-COMMUNICATION-CONTROLLER", "Fr", children) +
	                               Named("FLEXRAY-COMMUNICATION-CONTROLLER", "Empty",
	                                     "<KEY-SLOT-FOR-START-UP>yes</KEY-SLOT-FOR-START-UP><KEY-SLOT-ID>x</KEY-SLOT-ID>") +
	                               "</COMM-CONTROLLERS>"));
	auto config = ConfigOf<F>(*Get<Communication::FlexRayController>(topology->Controllers(), "Fr"));
	for (size_t i = 0; i < cases.size(); ++i) {
		if (cases[i].number)
			EXPECT_EQ((config.*cases[i].number)(), 1000 + i) << cases[i].tag;
		else
			EXPECT_TRUE((config.*cases[i].flag)()) << cases[i].tag;
	}
	EXPECT_EQ(config.indexwithindriver(), 0u);
	auto empty = ConfigOf<F>(*Get<Communication::FlexRayController>(topology->Controllers(), "Empty"));
	F expected;
	*expected.mutable_controllerbase() = empty.controllerbase();
	EXPECT_EQ(empty.SerializeAsString(), expected.SerializeAsString());
}

TEST_F(ARXMLTopology, ConnectorWithPortsAndReferences) {
	auto topology = Load(Named(
	    "ECU-INSTANCE", "E",
	    "<CONNECTORS>" +
	        Named("CAN-COMMUNICATION-CONNECTOR", "Cn",
	              "<COMM-CONTROLLER-REF>Ctl/Rel</COMM-CONTROLLER-REF><COMM-CONTROLLER-REF>/Abs/Ctl</COMM-CONTROLLER-REF>"
	              "<PNC-WAKEUP-CANID>5</PNC-WAKEUP-CANID><NETWORK-ENDPOINT-REFS>"
	              "<NETWORK-ENDPOINT-REF>/N/A</NETWORK-ENDPOINT-REF><NETWORK-ENDPOINT-REF>N/B</NETWORK-ENDPOINT-REF>"
	              "</NETWORK-ENDPOINT-REFS><ECU-COMM-PORT-INSTANCES>" +
	                  Named("I-SIGNAL-PORT", "SP", "<COMMUNICATION-DIRECTION>OUT</COMMUNICATION-DIRECTION>") +
	                  Named("FRAME-PORT", "FP1") +
	                  Named("FRAME-PORT", "FP2", "<COMMUNICATION-DIRECTION>OUT</COMMUNICATION-DIRECTION>") +
	                  "<FRAME-PORT><COMMUNICATION-DIRECTION>OUT</COMMUNICATION-DIRECTION></FRAME-PORT>" +
	                  Named("FRAME-PORT", "FP3", "<COMMUNICATION-DIRECTION>INOUT</COMMUNICATION-DIRECTION>") +
	                  "</ECU-COMM-PORT-INSTANCES>") +
	        "</CONNECTORS>"));
	auto connector = Get<Communication::CANConnector>(topology->Connectors(), "Cn");
	ASSERT_TRUE(connector);
	auto config = ConfigOf<Config::CANConnector>(*connector);
	EXPECT_EQ(config.connectorbase().controller().ref(), "Packages/Abs/Ctl");
	ASSERT_EQ(config.connectorbase().networkendpoint_size(), 2);
	EXPECT_EQ(config.connectorbase().networkendpoint(0).ref(), "Packages/N/A");
	EXPECT_EQ(config.connectorbase().networkendpoint(1).ref(), "Packages/N/B");
	EXPECT_FALSE(config.usepncwakeupcanid());
	std::vector<std::string> ports(config.connectorbase().ecuportrefs().begin(),
	                               config.connectorbase().ecuportrefs().end());
	EXPECT_EQ(ports, (std::vector<std::string>{"Packages/P/E/Cn/FP1", "Packages/P/E/Cn/FP2", "Packages/P/E/Cn/FP3",
	                                           "Packages/P/E/Cn/SP"}));
	std::map<std::string, Config::Directions> children;
	for (auto& child : connector->Children()) {
		if (auto port = std::dynamic_pointer_cast<Communication::ConnectorPort>(child)) {
			auto clone = port->CloneConfiguration();
			auto* base = clone->GetDescriptor()->FindFieldByName("ConnectorPortBase");
			children[port->ID()] =
			    dynamic_cast<const Config::BaseConnectorPort&>(clone->GetReflection()->GetMessage(*clone, base))
			        .direction();
		}
	}
	EXPECT_EQ(children, (std::map<std::string, Config::Directions>{{"FP1", Config::DIRECTION_IN},
	                                                                {"FP2", Config::DIRECTION_OUT},
	                                                                {"FP3", Config::DIRECTION_IN},
	                                                                {"SP", Config::DIRECTION_OUT}}));
	EXPECT_EQ(MemberIDs(At(document, {"P"})), (std::vector<std::string>{"Cn", "E", "FP1", "FP2", "FP3", "SP"}));
	EXPECT_EQ(ARXMLLines(), (std::vector<Line>{{Level::Warning, "ARXML", "Unknown COMMUNICATION-DIRECTION INOUT"}}));
	// The port references are the paths the resolver finds the ports by.
	for (const auto& port : ports)
		EXPECT_TRUE(Core::FindOne<Communication::ConnectorPort>(*app->GetResolver(), Core::URI(port))) << port;
}

TEST_F(ARXMLTopology, EthernetControllerAndLINConnectorSettings) {
	struct Case {
		std::string children;
		int32_t nad;
		bool nextTimeBase;
	};
	for (const auto& [children, nad, nextTimeBase] : std::vector<Case>{
	         {"<INITIAL-NAD>5</INITIAL-NAD><SCHEDULE-CHANGE-NEXT-TIME-BASE>true</SCHEDULE-CHANGE-NEXT-TIME-BASE>", 5, true},
	         {"<INITIAL-NAD/><SCHEDULE-CHANGE-NEXT-TIME-BASE/>", 0, false},
	         {"<INITIAL-NAD>x</INITIAL-NAD>", 0, false},
	         {"", 0, false},
	     }) {
		auto topology = Load(Named(
		    "ECU-INSTANCE", "E",
		    "<COMM-CONTROLLERS>" +
		        Named("ETHERNET-COMMUNICATION-CONTROLLER", "Eth",
		              "<ETHERNET-COMMUNICATION-CONTROLLER-VARIANTS><ETHERNET-COMMUNICATION-CONTROLLER-CONDITIONAL>"
		              "<MAC-UNICAST-ADDRESS>02-00-5e-10-00-01</MAC-UNICAST-ADDRESS><COUPLING-PORTS><COUPLING-PORT>"
		              "<SHORT-NAME>X</SHORT-NAME></COUPLING-PORT></COUPLING-PORTS>"
		              "</ETHERNET-COMMUNICATION-CONTROLLER-CONDITIONAL></ETHERNET-COMMUNICATION-CONTROLLER-VARIANTS>") +
		        "</COMM-CONTROLLERS><CONNECTORS>" +
		        Named("LIN-COMMUNICATION-CONNECTOR", "Lin",
		              children + "<COMM-CONTROLLER-REF>/E/Ctl</COMM-CONTROLLER-REF><ECU-COMM-PORT-INSTANCES>" +
		                  Named("FRAME-PORT", "FP") + "</ECU-COMM-PORT-INSTANCES>") +
		        "</CONNECTORS>"));
		auto lin = ConfigOf<Config::LINConnector>(*Get<Communication::LINConnector>(topology->Connectors(), "Lin"));
		EXPECT_EQ(lin.initialnad(), nad) << children;
		EXPECT_EQ(lin.schedulechangenexttimebase(), nextTimeBase) << children;
		EXPECT_EQ(lin.connectorbase().controller().ref(), "Packages/E/Ctl");
		EXPECT_EQ(std::vector<std::string>(lin.connectorbase().ecuportrefs().begin(), lin.connectorbase().ecuportrefs().end()),
		          std::vector<std::string>{"Packages/P/E/Lin/FP"});
		auto eth =
		    ConfigOf<Config::EthernetController>(*Get<Communication::EthernetController>(topology->Controllers(), "Eth"));
		EXPECT_EQ(eth.macaddress(), "02-00-5e-10-00-01");
		EXPECT_EQ(MemberIDs(At(document, {"P"})), (std::vector<std::string>{"E", "Eth", "FP", "Lin"}));
		document.reset();
	}
}

TEST_F(ARXMLTopology, InvalidClusterNameEndsTheImport) {
	EXPECT_NE(LoadError(InPackage(Cluster("<SHORT-NAME> X</SHORT-NAME>" +
	                                      Channels(Named("CAN-PHYSICAL-CHANNEL", "Ch"))))),
	          "(no error)");
}

} // namespace
