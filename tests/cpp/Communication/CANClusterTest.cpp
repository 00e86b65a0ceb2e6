// The CAN cluster: its channels from the configuration, its physical connectors and the two
// traffic paths between them.

#include "CANBusSupport.h"

#include "support/LogCapture.h"
#include "support/TestChannel.h"
#include "support/TestPhysicalConnector.h"

#include "Communication/ConnectorPort.h"
#include "Core/Serialization.h"

#include <gtest/gtest.h>

namespace {

using namespace CANBus;
using testsupport::LogCapture;

class CANClusterTest : public BusFixture {
protected:
	std::shared_ptr<Communication::CANCluster> MakeCluster() {
		auto cluster = Communication::CANCluster::New();
		cluster->Initialize(app.get(), "Cluster");
		return cluster;
	}
	// A physical connector of the cluster whose Ingress counts and answers vote.
	std::shared_ptr<TestSupport::TestPhysicalConnector> AddPhysical(const std::shared_ptr<Communication::CANCluster>& cluster,
	                                                                const std::string& id, std::atomic<int>& offered,
	                                                                Action vote) {
		auto physical = TestSupport::TestPhysicalConnector::New();
		physical->Initialize(app.get(), id);
		physical->Ingress = Communication::PhysicalConnector::IngressFunction([&offered, vote](const Event&) {
			++offered;
			return vote;
		});
		cluster->NotifyOfConnectorAddition(physical);
		return physical;
	}
};

TEST_F(CANClusterTest, ChannelsFollowTheConfiguration) {
	LogCapture log;
	auto cluster = MakeCluster();
	auto a = MakeChannel("A");
	auto b = MakeChannel("B");
	cluster->AddChannel(a);
	cluster->AddChannel(b);
	try {
		cluster->AddChannel(a);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "The specified channel is already owned by the cluster");
	}
	EXPECT_EQ(cluster->CopyConfiguration().clusterbase().channels_size(), 2);
	EXPECT_EQ(cluster->GetChannels(), (std::vector<std::shared_ptr<Communication::Channel>>{a, b}));
	cluster->MarkApplicationDirty();
	EXPECT_EQ(a->Cluster(), cluster);

	cluster->RemoveChannel(a);
	cluster->MarkApplicationDirty();
	auto children = cluster->Children();
	EXPECT_EQ(std::count(children.begin(), children.end(), a), 0);
	EXPECT_EQ(std::count(children.begin(), children.end(), b), 1);

	auto foreign = TestSupport::TestChannel::New();
	foreign->Initialize(app.get(), "Foreign");
	cluster->AddChannel(foreign);
	cluster->MarkApplicationDirty();
	EXPECT_EQ(log.Tagged("Cluster").back(),
	          (LogCapture::Line{Core::Logger::Level::Warning, "Cluster",
	                            "Ignoring incorrectly typed channel " + foreign->URITo() + " hooked up to Cluster"}));
	EXPECT_EQ(cluster->GetChannels().size(), 2u); // any channel is listed
}

TEST_F(CANClusterTest, EventsFromThePhysicalSideReachEveryChannelOnce) {
	auto cluster = MakeCluster();
	std::vector<Voter> voters;
	std::vector<std::shared_ptr<Communication::CANChannel>> channels;
	for (const char* id : {"A", "B"}) {
		auto channel = MakeChannel(id);
		cluster->AddChannel(channel);
		channels.push_back(channel);
		voters.push_back(AddVoter(channel, std::string(id) + " Node"));
	}
	cluster->MarkApplicationDirty();
	cluster->StartComponent(scheduler.get(), nullptr);
	std::atomic<int> offered{0};
	auto physical = AddPhysical(cluster, "Phys", offered, Action::Received);
	auto frame = Frame();
	cluster->EnqueueToChannels(frame);
	for (auto& voter : voters) {
		EXPECT_EQ(voter.record->FrameCount(), 1u);
		// Each channel stamps its own copy with its own sequence value.
		auto seen = Frames::InterfaceCast<Frames::CANFrame>(voter.record->Events().front());
		EXPECT_EQ(seen->ArbID(), 0x123u);
	}
	EXPECT_EQ(offered.load(), 0); // never back to the physical side
	for (auto& voter : voters)
		voter.connector->AttachToChannel(nullptr, false);
}

TEST_F(CANClusterTest, ConnectorTrafficIsOfferedToEveryPhysicalConnectorOnce) {
	auto cluster = MakeCluster();
	auto channel = MakeChannel();
	cluster->AddChannel(channel);
	cluster->MarkApplicationDirty();
	cluster->StartComponent(scheduler.get(), nullptr);
	std::atomic<int> first{0}, second{0};
	auto p1 = AddPhysical(cluster, "P1", first, Action::Received);
	auto p2 = AddPhysical(cluster, "P2", second, Action::Forwarded);
	cluster->NotifyOfConnectorAddition(p1); // listed once
	EXPECT_EQ(cluster->GetPhysicalConnectors().size(), 2u);
	auto source = AddVoter(channel, "Source");
	auto result = channel->SubmitTraffic(Frame(), source.connector);
	EXPECT_EQ(first.load(), 1);
	EXPECT_EQ(second.load(), 1);
	EXPECT_EQ(result.Acked, 1);
	EXPECT_EQ(result.Forwarded, 1);
	EXPECT_TRUE(source.record->Confirmations().empty()); // forwarded: no answer

	cluster->NotifyOfConnectorRemoval(p2);
	cluster->NotifyOfConnectorRemoval(p2);
	EXPECT_EQ(cluster->GetPhysicalConnectors().size(), 1u);
	source.connector->AttachToChannel(nullptr, false);
}

TEST_F(CANClusterTest, DeserializerRefusesOtherMessages) {
	google::protobuf::Any any;
	any.PackFrom(morvadelle::tarqo::rpc::Communication::CANChannel());
	const auto& deserializers = Core::Serialization::Deserializers();
	try {
		deserializers.at("type.googleapis.com/morvadelle.tarqo.rpc.Communication.CANCluster")(&any);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Deserializer mismatch: got type.googleapis.com/morvadelle.tarqo.rpc.Communication.CANChannel");
	}
}

template <typename Message, typename Check>
void RoundTrip(const std::string& name, const Message& config, Check check) {
	SCOPED_TRACE(name);
	google::protobuf::Any any;
	any.PackFrom(config);
	const auto& deserializers = Core::Serialization::Deserializers();
	auto found = deserializers.find(any.type_url());
	ASSERT_NE(found, deserializers.end());
	auto object = found->second(&any);
	ASSERT_TRUE(object);
	auto saved = object->Serialize();
	auto* message = std::get_if<Core::MessagePtr>(&saved);
	ASSERT_TRUE(message && *message);
	EXPECT_EQ((*message)->SerializeAsString(), config.SerializeAsString());
	check(object);
}

TEST_F(CANClusterTest, BusObjectsSurviveAnySerialisation) {
	namespace rpc = morvadelle::tarqo::rpc::Communication;
	rpc::CANChannel channel;
	channel.mutable_channelbase()->set_offloadprocessing(true);
	channel.mutable_channelbase()->add_recommendedmappings("m");
	RoundTrip("CANChannel", channel, [](auto& o) { EXPECT_TRUE(std::dynamic_pointer_cast<Communication::CANChannel>(o)); });
	rpc::CANCluster cluster;
	cluster.mutable_clusterbase()->set_baudrate(500000);
	cluster.set_fdbaudrate(2000000);
	RoundTrip("CANCluster", cluster, [](auto& o) { EXPECT_TRUE(std::dynamic_pointer_cast<Communication::CANCluster>(o)); });
	rpc::CANConnector connector;
	connector.mutable_connectorbase()->set_blockegress(true);
	connector.set_pncwakeupcanid(0x42);
	RoundTrip("CANConnector", connector,
	          [](auto& o) { EXPECT_TRUE(std::dynamic_pointer_cast<Communication::CANConnector>(o)); });
	rpc::FramePort frame;
	frame.mutable_connectorportbase()->set_direction(rpc::DIRECTION_OUT);
	RoundTrip("FramePort", frame, [](auto& o) {
		auto port = std::dynamic_pointer_cast<Communication::FramePort>(o);
		ASSERT_TRUE(port);
		EXPECT_EQ(port->Direction(), rpc::DIRECTION_OUT);
	});
	rpc::IPDUPort ipdu;
	ipdu.set_ipdusignalprocessing(rpc::IPDUPort::IMMEDIATE);
	RoundTrip("IPDUPort", ipdu, [](auto& o) {
		auto port = std::dynamic_pointer_cast<Communication::IPDUPort>(o);
		ASSERT_TRUE(port);
		EXPECT_EQ(port->Direction(), rpc::DIRECTION_IN);
	});
}

} // namespace
