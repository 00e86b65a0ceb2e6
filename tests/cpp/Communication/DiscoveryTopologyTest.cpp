// Discovery topologies: a cluster, a channel and a physical connector per driver of a source.

#include "SourceSupport.h"

#include "support/LogCapture.h"

#include "Communication/Channel.h"
#include "Communication/Cluster.h"
#include "Communication/Discovery.h"
#include "Communication/PhysicalConnector.h"
#include "morvadelle/tarqo/rpc/Communication/Cluster.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

namespace {

using namespace SourceTest;
using testsupport::LogCapture;
using TestSupport::FakeCANDriver;
using TestSupport::FakeEthernetDriver;
using TestSupport::FakeFlexRayDriver;
using TestSupport::FakeLINDriver;

class DiscoveryTopologyTest : public SourceFixture {
protected:
	// The discovery clusters a Ready handle over the drivers hands out.
	std::vector<std::shared_ptr<Communication::Cluster>> Discover(std::vector<std::shared_ptr<Frames::Driver>> drivers) {
		AddSource("s", std::move(drivers));
		handle = Handle("fake:s");
		EXPECT_TRUE(handle->SearchFor());
		std::vector<std::shared_ptr<Communication::Cluster>> clusters;
		handle->SetupDiscoveryClusters([&](const std::shared_ptr<Communication::Cluster>& c) { clusters.push_back(c); });
		return clusters;
	}
	template <typename Message>
	static Message ConfigOf(const Core::ResolverObject& object) {
		auto config = object.CloneConfiguration();
		return dynamic_cast<const Message&>(*config);
	}

	std::shared_ptr<Communication::SourceHandle> handle;
};

TEST_F(DiscoveryTopologyTest, ACANDriverGetsItsClusterChannelAndConnector) {
	LogCapture log;
	auto driver = std::make_shared<FakeCANDriver>("T", "CAN1", 500000, 2000000);
	auto clusters = Discover({driver});
	ASSERT_EQ(clusters.size(), 1u);
	auto& cluster = *clusters[0];
	EXPECT_EQ(cluster.ID(), "T Discovery Cluster");
	auto config = ConfigOf<morvadelle::tarqo::rpc::Communication::CANCluster>(cluster);
	EXPECT_TRUE(config.clusterbase().discovery());
	EXPECT_EQ(config.clusterbase().baudrate(), 500000u);
	EXPECT_EQ(config.fdbaudrate(), 2000000u);
	EXPECT_TRUE(config.usefdbaudrate());

	EXPECT_EQ(ChildIDs(handle->Discovery()), (std::vector<std::string>{"T Discovery Channel", "T Discovery Cluster",
	                                                "T to T Discovery Channel Connector"}));
	auto channels = cluster.GetChannels();
	ASSERT_EQ(channels.size(), 1u);
	EXPECT_EQ(channels[0]->ID(), "T Discovery Channel");
	EXPECT_TRUE(channels[0]->IsDiscovery());

	auto physical = cluster.GetPhysicalConnectors();
	ASSERT_EQ(physical.size(), 1u);
	auto connector = ConfigOf<Communication::PhysicalConnector::Configuration>(*physical[0]);
	EXPECT_TRUE(connector.discovery());
	EXPECT_EQ(connector.driverdescription(), "CAN1");
	EXPECT_EQ(connector.sourcehandle().ref(), handle->URITo(false));
	EXPECT_EQ(connector.cluster().ref(), cluster.URITo(false));
	EXPECT_EQ(physical[0]->Driver(), driver);

	bool logged = false;
	for (auto& line : log.Lines())
		logged = logged || line == LogCapture::Line{Core::Logger::Level::Debug, "Cluster",
		                                            "T Discovery Cluster created Physical Connector T to T Discovery "
		                                            "Channel Connector"};
	EXPECT_TRUE(logged);
	// the objects stay with the handle only
	EXPECT_TRUE(module->Topology()->Clusters()->Children().empty());
	EXPECT_TRUE(module->PhysicalConnectors()->Children().empty());
}

// LIN has no discovery topology: it is skipped with a Warning and the drivers after it are
// still served; discovery is built once per handle.
TEST_F(DiscoveryTopologyTest, UnsupportedDriversAreSkipped) {
	LogCapture log;
	auto clusters = Discover({std::make_shared<FakeCANDriver>("CAN 1", "CAN1"),
	                          std::make_shared<FakeLINDriver>("LIN 1", "LIN1"),
	                          std::make_shared<FakeEthernetDriver>("ETH 1", "ETH1", 100000000),
	                          std::make_shared<FakeFlexRayDriver>("FR 1", "FR1", std::vector<bool>{false})});
	ASSERT_EQ(clusters.size(), 3u);
	EXPECT_EQ(clusters[0]->ID(), "CAN 1 Discovery Cluster");
	EXPECT_FALSE(ConfigOf<morvadelle::tarqo::rpc::Communication::CANCluster>(*clusters[0]).usefdbaudrate());
	EXPECT_EQ(clusters[1]->ID(), "ETH 1 Discovery Cluster");
	EXPECT_EQ(ConfigOf<morvadelle::tarqo::rpc::Communication::EthernetCluster>(*clusters[1]).clusterbase().baudrate(),
	          100000000u);
	EXPECT_EQ(clusters[2]->ID(), "FR 1 Discovery Cluster");
	EXPECT_EQ(ConfigOf<morvadelle::tarqo::rpc::Communication::FlexRayCluster>(*clusters[2]).clusterbase().baudrate(), 0u);
	int warnings = 0;
	for (auto& line : log.Lines())
		warnings += line.level == Core::Logger::Level::Warning;
	EXPECT_EQ(warnings, 1);

	int again = 0;
	handle->SetupDiscoveryClusters([&](const std::shared_ptr<Communication::Cluster>&) { ++again; });
	EXPECT_EQ(again, 0);
	EXPECT_THROW(Communication::NewDiscoveryChannel(app.get(), std::make_shared<FakeLINDriver>("L", "L")),
	             std::logic_error);
}

TEST_F(DiscoveryTopologyTest, ANotReadyHandleRefuses) {
	auto notReady = Handle("fake:nothing");
	EXPECT_THROW(notReady->SetupDiscoveryClusters({}), Communication::SourceHandle::InvalidStateException);
}

} // namespace
