// The CAN channel's model side: its cluster, the connectors told to it and its triggerings.

#include "CANBusSupport.h"

#include "support/LogCapture.h"
#include "support/TestCluster.h"
#include "support/TestConnector.h"
#include "support/TestTriggering.h"

#include <gtest/gtest.h>

namespace {

using namespace CANBus;
using testsupport::LogCapture;

using CANChannelTopologyTest = BusFixture;

std::vector<std::string> Messages(const std::vector<LogCapture::Line>& lines) {
	std::vector<std::string> out;
	for (auto& l : lines)
		out.push_back(l.message);
	return out;
}

TEST_F(CANChannelTopologyTest, ClusterLookUp) {
	LogCapture log;
	auto channel = MakeChannel();
	EXPECT_EQ(channel->Cluster(), nullptr);
	EXPECT_EQ(channel->Cluster(), nullptr);
	EXPECT_EQ(Messages(log.Tagged("Channel")), std::vector<std::string>{"CAN1 is not a member of a Cluster"});

	// A link change lets the next call look again.
	auto cluster = Communication::CANCluster::New();
	cluster->Initialize(app.get(), "Cluster");
	cluster->LinkChild(channel);
	EXPECT_EQ(channel->Cluster(), cluster);

	auto second = Communication::CANCluster::New();
	second->Initialize(app.get(), "Second");
	auto shared = MakeChannel("Shared");
	cluster->LinkChild(shared);
	second->LinkChild(shared);
	auto first = shared->Cluster();
	EXPECT_TRUE(first == cluster || first == second);
	EXPECT_EQ(shared->Cluster(), first);
	EXPECT_EQ(log.Lines().back(), (LogCapture::Line{Core::Logger::Level::Debug, "Channel",
	                                                "Shared is a member of 2 clusters, the first has been used"}));

	auto other = TestSupport::TestCluster::New();
	other->Initialize(app.get(), "Other");
	auto misplaced = MakeChannel("Misplaced");
	other->LinkChild(misplaced);
	EXPECT_EQ(misplaced->Cluster(), nullptr);
	EXPECT_EQ(log.Lines().back(), (LogCapture::Line{Core::Logger::Level::Warning, "Channel",
	                                                "Misplaced is a member of an incorrectly typed Cluster"}));
}

TEST_F(CANChannelTopologyTest, ConnectorNotifications) {
	LogCapture log;
	auto channel = MakeChannel();
	auto connector = Communication::CANConnector::New();
	connector->Initialize(app.get(), "Conn");
	channel->NotifyOfConnectorAddition(connector);
	channel->NotifyOfConnectorAddition(connector);
	EXPECT_EQ(channel->Connectors(), std::vector<std::shared_ptr<Communication::Connector>>{connector});
	EXPECT_EQ(channel->CopyState().channelbasestate().activeconnectors_size(), 2);
	auto children = channel->Children();
	EXPECT_EQ(std::count(children.begin(), children.end(), connector), 1);

	channel->NotifyOfConnectorRemoval(connector);
	EXPECT_TRUE(channel->Connectors().empty());
	EXPECT_EQ(channel->CopyState().channelbasestate().activeconnectors_size(), 0);
	children = channel->Children();
	EXPECT_EQ(std::count(children.begin(), children.end(), connector), 0);

	auto foreign = TestSupport::TestConnector::New();
	try {
		channel->NotifyOfConnectorAddition(foreign);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Attempted to hook incorrect connector type up to CAN1");
	}
	channel->NotifyOfConnectorAddition(nullptr);
	EXPECT_EQ(log.Lines().back(), (LogCapture::Line{Core::Logger::Level::Error, "Channel",
	                                                "CAN1 NotifyOfConnectorAddition called with an empty Connector"}));
}

TEST_F(CANChannelTopologyTest, TriggeringsListFramesThenPDUsThenSignals) {
	auto signal = TestSupport::TestISignalTriggering::New();
	signal->Initialize(app.get(), "S1");
	morvadelle::tarqo::rpc::Communication::CANChannel config;
	config.mutable_channelbase()->add_isignaltriggerings()->set_ref(signal->URITo());
	auto channel = Communication::CANChannel::New(config);
	channel->Initialize(app.get(), "CAN1");
	int fired = 0;
	auto handle = channel->OnFrameTriggeringsChanged.Add(
	    [&](const std::shared_ptr<Communication::FrameTriggering>&, bool) { ++fired; });

	std::vector<std::shared_ptr<Communication::Triggering>> expected;
	for (const char* id : {"F1", "F2"}) {
		auto t = TestSupport::TestFrameTriggering::New();
		t->Initialize(app.get(), id);
		channel->AddFrameTriggering(t, false);
		expected.push_back(t);
	}
	auto pdu = TestSupport::TestPDUTriggering::New();
	pdu->Initialize(app.get(), "P1");
	channel->AddPDUTriggering(pdu, true);
	channel->AddPDUTriggering(pdu, false); // active once, referenced twice in the state
	expected.push_back(pdu);
	expected.push_back(signal);
	EXPECT_EQ(channel->Triggerings(), expected);
	EXPECT_EQ(fired, 2);
	EXPECT_EQ(channel->CopyConfiguration().channelbase().pdutriggerings_size(), 1);
	EXPECT_EQ(channel->CopyConfiguration().channelbase().frametriggerings_size(), 0);
	EXPECT_EQ(channel->CopyState().channelbasestate().activeframetriggerings_size(), 2);
	EXPECT_EQ(channel->CopyState().channelbasestate().activepdutriggerings_size(), 2);
	EXPECT_EQ(channel->PDUTriggerings().size(), 1u);
}

TEST_F(CANChannelTopologyTest, PermanentTriggeringsAreActiveAfterEnvironmentInitialisation) {
	auto frame = TestSupport::TestFrameTriggering::New();
	frame->Initialize(app.get(), "F");
	morvadelle::tarqo::rpc::Communication::CANChannel config;
	config.mutable_channelbase()->add_frametriggerings()->set_ref(frame->URITo());
	auto channel = Communication::CANChannel::New(config);
	channel->Initialize(app.get(), "CAN1");
	EXPECT_TRUE(channel->FrameTriggerings().empty());
	channel->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(channel->FrameTriggerings(), std::vector<std::shared_ptr<Communication::FrameTriggering>>{frame});
	EXPECT_EQ(channel->CopyState().channelbasestate().activeframetriggerings(0).ref(), frame->URITo());
	channel->ShutdownEnvironment();
	EXPECT_TRUE(channel->FrameTriggerings().empty());
}

TEST_F(CANChannelTopologyTest, AutoAttachConnectors) {
	LogCapture log;
	auto connector = Communication::CANConnector::New();
	connector->Initialize(app.get(), "Auto");
	morvadelle::tarqo::rpc::Communication::CANChannel config;
	config.mutable_channelbase()->add_autoattachconnectors()->set_ref(connector->URITo());
	config.mutable_channelbase()->add_autoattachconnectors()->set_ref("/Missing");
	auto channel = Communication::CANChannel::New(config);
	channel->Initialize(app.get(), "CAN1");
	EXPECT_EQ(channel->Connectors(), std::vector<std::shared_ptr<Communication::Connector>>{connector});
	EXPECT_TRUE(log.Tagged("Resolver").empty());
	channel->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(log.Tagged("Resolver").size(), 1u);
	EXPECT_EQ(channel->Connectors().size(), 1u);
	connector->AttachToChannel(nullptr, false);
	EXPECT_THROW(Communication::CANChannel::New()->ConnectAutoAttachConnectors(true), std::runtime_error);
}

} // namespace
