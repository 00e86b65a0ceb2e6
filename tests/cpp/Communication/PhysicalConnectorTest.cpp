// Physical connectors: the driver found through a source handle, the two traffic paths, the
// blocking flags, attaching to clusters and the silencing of discovery connectors.

#include "SourceSupport.h"

#include "support/LogCapture.h"
#include "support/TestCluster.h"

#include "Communication/PhysicalConnector.h"
#include "Frames/CANFrameBuilder.h"
#include "Runtime/RuntimeTestSupport.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <atomic>
#include <thread>

namespace {

using namespace SourceTest;
using testsupport::LogCapture;
using Action = Communication::Connector::IngressActions;
using Result = Frames::Driver::IngressResult;
using Event = std::shared_ptr<Frames::NetworkEvent>;

// A cluster that counts what it is handed; `open` false marks a cluster that must no longer
// receive anything.
class RecordingCluster final : public TestSupport::TestCluster {
public:
	void EnqueueToChannels(const Event&) override {
		++received;
		if (!open.load())
			++late;
	}
	std::atomic<int> received{0}, late{0};
	std::atomic<bool> open{true};
};

class PhysicalConnectorTest : public SourceFixture {
protected:
	PhysicalConnectorTest() {
		AddSource("s", {driver});
		handle = Handle("fake:s");
		handle->SearchFor();
	}

	std::shared_ptr<RecordingCluster> Cluster(const std::string& id) {
		auto cluster = std::make_shared<RecordingCluster>();
		cluster->Initialize(app.get(), id);
		module->Topology()->Clusters()->LinkChild(cluster);
		return cluster;
	}

	// A connector in the module's "Physical Connectors", configured for the driver and cluster.
	std::shared_ptr<Communication::PhysicalConnector> Connector(const std::string& id, const std::string& description,
	                                                            const std::shared_ptr<Communication::Cluster>& cluster,
	                                                            bool discovery = false) {
		Communication::PhysicalConnector::Configuration config;
		config.mutable_sourcehandle()->set_ref(handle->URITo(false));
		config.set_driverdescription(description);
		if (cluster)
			config.mutable_cluster()->set_ref(cluster->URITo(false));
		config.set_discovery(discovery);
		auto connector = Communication::PhysicalConnector::New(config);
		connector->Initialize(app.get(), id);
		module->PhysicalConnectors()->LinkChild(connector);
		return connector;
	}

	std::shared_ptr<TestSupport::FakeCANDriver> driver = std::make_shared<TestSupport::FakeCANDriver>("CAN 1", "CAN1");
	std::shared_ptr<Communication::SourceHandle> handle;
	Event frame = std::make_shared<Frames::CANFrameBuilder>();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
};

TEST_F(PhysicalConnectorTest, DriverAnswersBecomeVotes) {
	auto cluster = Cluster("C");
	auto connector = Connector("P", "can 1", cluster);
	connector->RefreshConnections();
	ASSERT_EQ(connector->Driver(), driver);
	EXPECT_EQ(connector->Cluster(), cluster);
	EXPECT_EQ(cluster->GetPhysicalConnectors(), std::vector<std::shared_ptr<Communication::PhysicalConnector>>{connector});
	const std::vector<std::pair<Result, Action>> cases{{Result::Nop, Action::Ignored},
	                                                   {Result::Requested, Action::Forwarded},
	                                                   {Result::Successful, Action::Forwarded},
	                                                   {Result::Failed, Action::Rejected}};
	for (auto [answer, vote] : cases) {
		driver->answer = answer;
		EXPECT_EQ(connector->Ingress(frame), vote) << static_cast<int>(answer);
	}
	EXPECT_EQ(driver->Submitted().size(), cases.size());

	connector->IngressBlocked(true);
	EXPECT_EQ(connector->Ingress(frame), Action::Ignored);
	EXPECT_EQ(driver->Submitted().size(), cases.size());
	EXPECT_EQ(connector->DefaultEgressImmediate(frame), Action::Ignored);
}

TEST_F(PhysicalConnectorTest, DriverEventsReachTheClusterUnlessBlocked) {
	auto cluster = Cluster("C");
	auto connector = Connector("P", "CAN1", cluster);
	connector->RefreshConnections();
	driver->Raise(frame);
	EXPECT_EQ(cluster->received, 1);
	int mutations = 0;
	auto registration = connector->OnConfigurationMutation().Add([&] { ++mutations; });
	connector->EgressBlocked(true);
	EXPECT_EQ(mutations, 1);
	driver->Raise(frame);
	EXPECT_EQ(cluster->received, 1);
	auto config = connector->CloneConfiguration();
	EXPECT_TRUE(dynamic_cast<const Communication::PhysicalConnector::Configuration&>(*config).blockegress());

	// a replaced Egress sees every event; the cluster only what it passes on
	connector->EgressBlocked(false);
	int seen = 0;
	connector->Egress = Communication::PhysicalConnector::EgressFunction([&](const Event&) { ++seen; });
	driver->Raise(frame);
	EXPECT_EQ(seen, 1);
	EXPECT_EQ(cluster->received, 1);
}

TEST_F(PhysicalConnectorTest, AnUnresolvableHandleIsLoggedAndLeavesNoDriver) {
	LogCapture log;
	Communication::PhysicalConnector::Configuration config;
	config.mutable_sourcehandle()->set_ref("/Communication/Source Handles/Nobody");
	config.set_driverdescription("CAN1");
	auto connector = Communication::PhysicalConnector::New(config);
	connector->Initialize(app.get(), "P");
	EXPECT_EQ(connector->Driver(), nullptr);
	EXPECT_EQ(connector->Ingress(frame), Action::Ignored);
	EXPECT_EQ(log.Lines(),
	          (std::vector<LogCapture::Line>{{Core::Logger::Level::Warning, "Physical Connector",
	                                          "P is unable to find the SourceHandle /Communication/Source Handles/Nobody"}}));
	EXPECT_EQ(Connector("Q", "no such driver", nullptr)->Driver(), nullptr);
}

TEST_F(PhysicalConnectorTest, AttachingMovesTheConnectorBetweenClusters) {
	auto a = Cluster("A");
	auto b = Cluster("B");
	auto connector = Connector("P", "CAN1", nullptr);
	connector->AttachToCluster(a, true);
	auto ref = [&] {
		auto config = connector->CloneConfiguration();
		return dynamic_cast<const Communication::PhysicalConnector::Configuration&>(*config).cluster().ref();
	};
	EXPECT_EQ(ref(), a->URITo(false));
	connector->AttachToCluster(b, false);
	EXPECT_EQ(ref(), a->URITo(false));
	EXPECT_TRUE(a->GetPhysicalConnectors().empty());
	EXPECT_EQ(b->GetPhysicalConnectors().size(), 1u);
	connector->AttachToCluster(nullptr, true);
	EXPECT_EQ(ref(), "");
	EXPECT_TRUE(b->GetPhysicalConnectors().empty());
	EXPECT_EQ(connector->Cluster(), nullptr);
}

// A discovery connector falls silent when an ordinary connector serves its driver; two
// driverless connectors do not count as sharing one.
TEST_F(PhysicalConnectorTest, DiscoveryConnectorsYieldToOrdinaryOnes) {
	auto cluster = Cluster("C");
	auto ordinary = Connector("Ordinary", "CAN1", cluster);
	auto discovery = Connector("Discovery", "CAN1", cluster, true);
	ordinary->RefreshConnections();
	discovery->RefreshConnections();
	EXPECT_TRUE(discovery->IngressBlocked());
	EXPECT_TRUE(discovery->EgressBlocked());
	EXPECT_FALSE(ordinary->IngressBlocked());

	auto lonely = Connector("Lonely", "none", cluster);
	auto lonelyDiscovery = Connector("Lonely Discovery", "none", cluster, true);
	lonely->RefreshConnections();
	lonelyDiscovery->RefreshConnections();
	EXPECT_FALSE(lonelyDiscovery->IngressBlocked());
	EXPECT_FALSE(lonelyDiscovery->EgressBlocked());
}

TEST_F(PhysicalConnectorTest, ShutdownDropsTheDriverAndInitializeFindsItAgain) {
	auto cluster = Cluster("C");
	auto connector = Connector("P", "CAN1", cluster);
	connector->InitializeEnvironment(scheduler.get(), nullptr);
	driver->Raise(frame);
	EXPECT_EQ(cluster->received, 1);
	connector->ShutdownEnvironment();
	driver->Raise(frame);
	EXPECT_EQ(cluster->received, 1);
	connector->InitializeEnvironment(scheduler.get(), nullptr);
	driver->Raise(frame);
	EXPECT_EQ(cluster->received, 2);
}

// Events on four threads, empty ones among them, while the connector refreshes and moves
// between two clusters: a cluster never receives anything once the connector has left it.
TEST_F(PhysicalConnectorTest, TrafficDuringRefreshAndReattachment) {
	auto a = Cluster("A");
	auto b = Cluster("B");
	auto connector = Connector("P", "CAN1", a);
	connector->RefreshConnections();
	std::atomic<bool> done{false};
	std::vector<std::thread> raisers;
	for (int t = 0; t < 4; ++t)
		raisers.emplace_back([&, t] {
			while (!done.load()) {
				driver->Raise(t == 0 ? nullptr : frame);
				connector->Ingress(frame);
			}
		});
	// at least 2000 moves, and more until traffic has flowed (bounded)
	for (int i = 0; i < 2000 || (a->received + b->received == 0 && i < 2000000); ++i) {
		auto next = i % 2 ? a : b;
		auto previous = i % 2 ? b : a;
		next->open = true;
		connector->AttachToCluster(next, false);
		previous->open = false;
		connector->RefreshConnections();
		if (i % 100 == 0) {
			connector->InitializeEnvironment(scheduler.get(), nullptr);
			connector->ShutdownEnvironment();
		}
	}
	done = true;
	for (auto& thread : raisers)
		thread.join();
	EXPECT_EQ(a->late, 0);
	EXPECT_EQ(b->late, 0);
	EXPECT_GT(a->received + b->received, 0);
}

} // namespace
