// The Ethernet half of the ECU's triggering update: network endpoints and socket groups of the
// socket addresses and bundles of its connectors' Ethernet channels.

#include "ECUTriggeringSupport.h"

#include "Communication/EthernetChannel.h"
#include "support/TestSocketModel.h"

#include <gtest/gtest.h>

namespace {

using namespace ECUTriggeringTest;
using Side = Communication::SocketConnectionBundle::Side;

// A connector on a channel of another bus type than its own (the channel is not told).
class OnChannelConnector : public TestSupport::TestConnector {
public:
	std::shared_ptr<Communication::Channel> Channel() override { return channel; }
	std::shared_ptr<Communication::Channel> channel;
};

class ECUSockets : public ::testing::Test {
protected:
	void SetUp() override {
		ecu = TestECU::New(app.get(), "E", Config::Active);
		controller = TestSupport::TestController::New();
		controller->Initialize(app.get(), "Ctl");
		connector = std::make_shared<OnChannelConnector>();
		connector->controller = controller;
		connector->Initialize(app.get(), "C");
		endpoint = Make<TestSupport::TestNetworkEndpoint>("N");
		application = Make<TestSupport::TestApplicationEndpoint>("AEP");
		application->networkEndpoint = endpoint;
	}
	template <typename T>
	std::shared_ptr<T> Make(const std::string& id) {
		auto object = std::make_shared<T>();
		object->Initialize(app.get(), id);
		app->Root()->LinkChild(object);
		kept.push_back(object);
		return object;
	}
	std::shared_ptr<TestSupport::TestSocketAddress> Address(const std::string& id, bool associated) {
		auto address = Make<TestSupport::TestSocketAddress>(id);
		address->applicationEndpoint = application;
		if (associated)
			address->associated.push_back(connector);
		return address;
	}
	std::shared_ptr<TestSupport::TestSocketConnectionBundle> Bundle(const std::string& id, Side side,
	                                                                std::shared_ptr<Communication::SocketAddress> server,
	                                                                int connections) {
		auto bundle = Make<TestSupport::TestSocketConnectionBundle>(id);
		bundle->side = side;
		bundle->serverPort = std::move(server);
		for (int i = 0; i < connections; ++i)
			bundle->connections.emplace_back().set_shortlabel(id + std::to_string(i));
		return bundle;
	}
	// The connector on an Ethernet channel with these addresses and bundles.
	void Attach(const std::vector<std::shared_ptr<Communication::SocketAddress>>& addresses,
	            const std::vector<std::shared_ptr<Communication::SocketConnectionBundle>>& bundles) {
		Config::EthernetChannel config;
		for (auto& a : addresses)
			config.add_socketaddresses()->set_ref(a->URITo());
		for (auto& b : bundles)
			config.add_connectionbundles()->set_ref(b->URITo());
		channel = Communication::EthernetChannel::New(config);
		channel->Initialize(app.get(), "Eth1");
		connector->channel = channel;
		ecu->Connectors()->Add(connector);
	}
	std::vector<Line> ECULines(const testsupport::LogCapture& log) { return log.Tagged("ECU"); }

	std::shared_ptr<TaskApplication> app = TaskApplication::New();
	std::shared_ptr<TestECU> ecu;
	std::shared_ptr<TestSupport::TestController> controller;
	std::shared_ptr<OnChannelConnector> connector;
	std::shared_ptr<TestSupport::TestNetworkEndpoint> endpoint;
	std::shared_ptr<TestSupport::TestApplicationEndpoint> application;
	std::shared_ptr<Communication::EthernetChannel> channel;
	std::vector<std::shared_ptr<Core::ResolverObject>> kept; // the resolver does not own them
};

TEST_F(ECUSockets, EndpointsAndGroupsAreConfiguredOnce) {
	auto server = Address("SA1", true);
	Attach({server, Address("SA2", true), Address("Elsewhere", false)},
	       {Bundle("BNone", Side::NONE, server, 1), Bundle("BNoServer", Side::Server, nullptr, 1),
	        Bundle("BNoConnections", Side::Client, server, 0), Bundle("B", Side::Server, server, 2)});
	testsupport::LogCapture log;
	ecu->UpdateTriggerings();
	EXPECT_EQ(ECULines(log), (std::vector<Line>{{Level::Warning, "ECU", "Unable to determine direction for C Connector"},
	                                            {Level::Debug, "ECU", "E adds 1 network endpoints"},
	                                            {Level::Debug, "ECU", "1: N on Ctl"},
	                                            {Level::Debug, "ECU", "E configures itself as a server for SocketConnectionBundle B"}}));
	EXPECT_EQ(endpoint->Calls(), (std::vector<TestSupport::TestNetworkEndpoint::Call>{{ecu->Stack(), controller, false}}));
	ASSERT_EQ(ecu->groups.size(), 1u);
	const auto& group = ecu->groups.front().first;
	EXPECT_EQ(group.name, "B");
	EXPECT_EQ(group.side, static_cast<int32_t>(Side::Server));
	EXPECT_EQ(group.serverPort, server);
	EXPECT_EQ(group.connections.size(), 2u);
	EXPECT_EQ(ecu->groups.front().second, ecu->Stack());

	log.Clear();
	ecu->UpdateTriggerings();
	EXPECT_EQ(endpoint->Calls().size(), 1u);
	EXPECT_EQ(ecu->groups.size(), 1u);
	EXPECT_EQ(ECULines(log), (std::vector<Line>{{Level::Warning, "ECU", "Unable to determine direction for C Connector"}}));
}

TEST_F(ECUSockets, SocketGroupsCompareBySideServerAndConnections) {
	auto a = Address("SA1", true), b = Address("SA2", true);
	Communication::ECU::SocketGroup g{"B", a, {}, {}, 1, 0};
	g.connections.emplace_back().set_shortlabel("x");
	g.connections.emplace_back().set_shortlabel("y");
	auto same = g;
	same.name = "Other";
	same.pduIdentifiers.emplace_back();
	std::swap(same.connections[0], same.connections[1]);
	EXPECT_EQ(g, same);
	auto client = g;
	client.side = 2;
	auto otherServer = g;
	otherServer.serverPort = b;
	auto fewer = g;
	fewer.connections.pop_back();
	auto changed = g;
	changed.connections[1].set_shortlabel("z");
	for (const auto* different : {&client, &otherServer, &fewer, &changed})
		EXPECT_FALSE(g == *different);
}

// Failures of the steps are reported and the update goes on; what was configured is recorded
// at once, so the next update configures nothing twice.
TEST_F(ECUSockets, FailingStepsAreReportedAndNotRepeated) {
	auto server = Address("SA1", true);
	Attach({server}, {Bundle("B", Side::Server, server, 1)});
	auto journal = std::make_shared<HookJournal>();
	auto can = std::make_shared<TriggeringChannel>();
	can->Initialize(app.get(), "CAN1");
	auto canConnector = TestSupport::TestConnector::New(controller);
	canConnector->Initialize(app.get(), "C2");
	canConnector->AttachToChannel(can, false);
	ecu->Connectors()->Add(canConnector);
	auto t = RecordingTriggering::New(app.get(), "T", journal);
	auto port = NewPort(app.get(), "P");
	t->AddPort(port, false);
	canConnector->AddPort(port, false);
	can->Add(t);

	endpoint->failure = "no address";
	ecu->groupFailure = "no socket adaptor";
	ecu->someipFailure = "no hosts";
	testsupport::LogCapture log;
	ecu->UpdateTriggerings();
	std::vector<std::string> warnings;
	for (const auto& line : ECULines(log))
		if (line.level == Level::Warning)
			warnings.push_back(line.message);
	EXPECT_EQ(warnings, (std::vector<std::string>{
	                        "1: N on Ctl (FAILED: no address)",
	                        "E could not configure itself as a server for SocketConnectionBundle B: no socket adaptor",
	                        "E could not configure SOME/IP: no hosts"}));
	EXPECT_EQ(journal->Applied().size(), 1u);

	ecu->UpdateTriggerings();
	EXPECT_EQ(endpoint->Calls().size(), 1u);
	EXPECT_EQ(ecu->groups.size(), 1u);
	EXPECT_EQ(journal->Calls().size(), 1u);
	EXPECT_EQ(ecu->someipRuns.load(), 2);
}

TEST_F(ECUSockets, AConnectorWithoutControllerServesNoEndpoint) {
	connector->controller.reset();
	Attach({Address("SA1", true)}, {});
	testsupport::LogCapture log;
	ecu->UpdateTriggerings();
	EXPECT_TRUE(endpoint->Calls().empty());
	EXPECT_TRUE(ECULines(log).empty());
}

} // namespace
