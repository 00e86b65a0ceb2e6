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

#include <fstream>
#include <regex>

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
