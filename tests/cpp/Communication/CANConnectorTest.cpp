// The CAN connector: ingress through its controller, egress into its channel, blocking,
// counters with their statistics, the controller accessor, ports, and the attachment to a
// channel over environment restarts.

#include "CANBusSupport.h"

#include "support/LogCapture.h"
#include "support/TestController.h"

#include "Communication/CANController.h"
#include "Communication/ConnectorPort.h"

#include <gtest/gtest.h>

namespace {

using namespace CANBus;
using testsupport::LogCapture;

class CANConnectorTest : public BusFixture {
protected:
	// A connector whose configuration names a test controller answering Received.
	std::shared_ptr<Communication::CANConnector> WithController() {
		controller->Initialize(app.get(), "Ctrl");
		controller->answer = Action::Received;
		morvadelle::tarqo::rpc::Communication::CANConnector config;
		config.mutable_connectorbase()->mutable_controller()->set_ref(controller->URITo());
		auto connector = Communication::CANConnector::New(config);
		connector->Initialize(app.get(), "Conn");
		return connector;
	}
	std::shared_ptr<TestSupport::TestController> controller = TestSupport::TestController::New();
};

TEST_F(CANConnectorTest, IngressGoesToTheActiveControllerUnlessBlocked) {
	auto connector = WithController();
	auto frame = Frame();
	// Configured but not yet active: looked up, not asked.
	EXPECT_EQ(connector->Controller(), controller);
	EXPECT_EQ(connector->Ingress(frame), Action::Ignored);
	connector->RefreshActiveControllerAndChannel();
	EXPECT_EQ(connector->Ingress(frame), Action::Received);
	connector->SetIngressBlocked(true);
	EXPECT_EQ(connector->Ingress(frame), Action::Ignored);
	EXPECT_EQ(controller->Observed().size(), 1u);
	connector->SetIngressBlocked(false);
	EXPECT_EQ(connector->Ingress(frame), Action::Received);
}

TEST_F(CANConnectorTest, EgressBlockedSendsNothing) {
	auto channel = StartedChannel();
	auto listener = AddVoter(channel, "Listener");
	auto connector = WithController();
	connector->AttachToChannel(channel, false);
	connector->SetEgressBlocked(true);
	connector->Egress(Frame());
	EXPECT_EQ(connector->EgressImmediate(Frame()), Action::Rejected);
	EXPECT_TRUE(listener.record->Events().empty());
	connector->SetEgressBlocked(false);
	EXPECT_EQ(connector->EgressImmediate(Frame()), Action::Received);
	connector->Egress(Frame());
	EXPECT_EQ(listener.record->FrameCount(), 2u);
	EXPECT_EQ(Base(*connector).Counters()[4], 2u);
	connector->AttachToChannel(nullptr, false);
	EXPECT_EQ(connector->EgressImmediate(Frame()), Action::Rejected);
	listener.connector->AttachToChannel(nullptr, false);
}

TEST_F(CANConnectorTest, CountersAndTheirStatistics) {
	auto connector = WithController();
	std::vector<std::string> names;
	for (auto& child : connector->Children())
		if (auto object = std::dynamic_pointer_cast<Core::ResolverObject>(child))
			names.push_back(object->ID());
	std::sort(names.begin(), names.end()); // the children are a set
	EXPECT_EQ(names, (std::vector<std::string>{"Egressed", "Ingressed Forwarded", "Ingressed Ignored",
	                                           "Ingressed Received", "Ingressed Rejected"}));
	for (auto action : {Action::Received, Action::Received, Action::Rejected, static_cast<Action>(7)})
		connector->IncrementIngressCounter(action);
	EXPECT_EQ(Base(*connector).Counters(), (std::array<uint64_t, 5>{0, 2, 0, 1, 0}));
	EXPECT_EQ(ReadChildSignal(*connector, "Ingressed Received", *scheduler), 2u);
	// Each environment counts from zero.
	connector->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(Base(*connector).Counters(), (std::array<uint64_t, 5>{}));
}

TEST_F(CANConnectorTest, TheControllerAccessorWantsACANController) {
	auto connector = WithController();
	try {
		connector->CANController();
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Incorrect driver type hooked up to CANController Conn");
	}
	auto plain = Communication::CANConnector::New();
	plain->Initialize(app.get(), "Plain");
	EXPECT_EQ(plain->CANController(), nullptr);
}

TEST_F(CANConnectorTest, PortsConfiguredFirstThenInMemory) {
	LogCapture log;
	auto connector = WithController();
	auto make = [&](const char* id) {
		auto port = Communication::FramePort::New();
		port->Initialize(app.get(), id);
		return port;
	};
	auto configured = make("Configured");
	auto memory = make("Memory");
	auto removed = make("Removed");
	int mutations = 0;
	auto handle = connector->OnConfigurationMutation().Add([&] { ++mutations; });
	connector->AddPort(configured, true);
	EXPECT_EQ(mutations, 1);
	connector->AddPort(memory, false);
	connector->AddPort(memory, false);
	EXPECT_EQ(mutations, 1);
	connector->AddPort(removed, true);
	const auto removedURI = removed->URITo();
	removed.reset();
	EXPECT_EQ(connector->GetPorts(),
	          (std::vector<std::shared_ptr<Communication::ConnectorPort>>{configured, memory, memory}));
	EXPECT_EQ(log.Tagged("Resolver").size(), 1u);
	EXPECT_EQ(connector->CopyConfiguration().connectorbase().ecuportrefs(1), removedURI);
}

TEST_F(CANConnectorTest, AttachmentIsPublishedAndSurvivesAnEnvironmentRestart) {
	auto first = MakeChannel("First");
	auto second = MakeChannel("Second");
	auto connector = WithController();
	connector->AttachToChannel(first, false);
	connector->AttachToChannel(second, true);
	EXPECT_TRUE(first->Connectors().empty());
	EXPECT_EQ(second->Connectors().size(), 1u);
	EXPECT_EQ(connector->CopyState().connectorbase().channel().ref(), second->URITo());
	EXPECT_EQ(connector->CopyConfiguration().connectorbase().channel().ref(), second->URITo());
	connector->AttachToChannel(nullptr, true);
	EXPECT_FALSE(connector->CopyConfiguration().connectorbase().has_channel());
	EXPECT_FALSE(connector->CopyState().connectorbase().has_channel());

	// Attached for the run only: a shutdown detaches, the next initialisation joins again.
	auto channel = MakeChannel("Run");
	connector->AttachToChannel(channel, false);
	channel->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(connector->Controller(), controller);
	channel->StopComponent();
	channel->ShutdownEnvironment();
	EXPECT_TRUE(channel->Connectors().empty());
	EXPECT_EQ(connector->Channel(), nullptr);
	channel->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(channel->Connectors().size(), 1u);
	EXPECT_EQ(connector->Channel(), channel);
	auto listener = AddVoter(channel, "Listener");
	connector->Egress(Frame());
	EXPECT_EQ(listener.record->FrameCount(), 1u);
	EXPECT_EQ(Base(*connector).Counters()[4], 1u);
	// An explicit detach is not undone by the next initialisation.
	connector->AttachToChannel(nullptr, false);
	channel->StopComponent();
	channel->ShutdownEnvironment();
	channel->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(channel->Connectors().size(), 1u); // the listener only
	listener.connector->AttachToChannel(nullptr, false);
}

} // namespace
