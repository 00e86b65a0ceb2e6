// An ECU on an Ethernet channel configures the network endpoint of its socket addresses on its
// stack: TcpIp local addresses in its AUTOSAR Classic processor and a TCP/IP network of its own,
// made anew for every stack its modes give it.

#include "ECUTriggeringSupport.h"

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "Communication/EthernetChannel.h"
#include "Communication/NetworkEndpoint.h"
#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Runtime/Scheduler.h"
#include "TCPIP/Network.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Socket.pb.h"
#include "support/TestSocketModel.h"

#include <gtest/gtest.h>

namespace {

using namespace ECUTriggeringTest;

class OnChannelConnector : public TestSupport::TestConnector {
public:
	std::shared_ptr<Communication::Channel> Channel() override { return channel; }
	std::shared_ptr<Communication::Channel> channel;
};

class ECUNetworkEndpoint : public ::testing::Test {
protected:
	void SetUp() override {
		scheduler->Initialize(app.get(), "Scheduler");
		ecu = TestECU::New(app.get(), "E", Config::Active);
		ecu->InitializeEnvironment(scheduler.get(), nullptr);
		controller = TestSupport::TestController::New();
		controller->Initialize(app.get(), "Ctl");
		connector = std::make_shared<OnChannelConnector>();
		connector->controller = controller;
		connector->Initialize(app.get(), "C");

		morvadelle::tarqo::rpc::Communication::NetworkEndpoint config;
		auto* v4 = config.add_networkendpointaddresses()->mutable_ipv4();
		v4->set_address("10.0.0.1");
		v4->set_networkmask("255.255.255.0");
		v4->set_addresssource(morvadelle::tarqo::rpc::Communication::Fixed);
		endpoint = Keep(Communication::NetworkEndpoint::New(config), "N");
		application = Keep(std::make_shared<TestSupport::TestApplicationEndpoint>(), "AEP");
		application->networkEndpoint = endpoint;
		auto address = Keep(std::make_shared<TestSupport::TestSocketAddress>(), "SA");
		address->applicationEndpoint = application;
		address->associated.push_back(connector);

		Config::EthernetChannel channelConfig;
		channelConfig.add_socketaddresses()->set_ref(address->URITo());
		channel = Communication::EthernetChannel::New(channelConfig);
		channel->Initialize(app.get(), "Eth1");
		connector->channel = channel;
		ecu->Connectors()->Add(connector);
	}
	void TearDown() override {
		ecu->ShutdownEnvironment();
		scheduler->Stop();
	}
	template <typename T>
	std::shared_ptr<T> Keep(std::shared_ptr<T> object, const std::string& id) {
		object->Initialize(app.get(), id);
		app->Root()->LinkChild(object);
		kept.push_back(object);
		return object;
	}
	int LocalAddresses(const std::shared_ptr<Communication::Stack>& stack) const {
		auto processor = std::dynamic_pointer_cast<Communication::Processors::AUTOSARClassicProcessor>(
		    stack->GetPointProcessorByID("AUTOSAR Classic Processor"));
		if (!processor)
			return -1;
		auto config = processor->ECUInstance()->GetECUConfiguration();
		auto lock = config->LockConfigurationRead();
		return config->Configuration().tcpip().tcpipconfig().tcpiplocaladdr_size();
	}

	std::shared_ptr<TaskApplication> app = TaskApplication::New();
	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
	std::shared_ptr<TestECU> ecu;
	std::shared_ptr<TestSupport::TestController> controller;
	std::shared_ptr<OnChannelConnector> connector;
	std::shared_ptr<Communication::NetworkEndpoint> endpoint;
	std::shared_ptr<TestSupport::TestApplicationEndpoint> application;
	std::shared_ptr<Communication::EthernetChannel> channel;
	std::vector<std::shared_ptr<Core::ResolverObject>> kept;
};

TEST_F(ECUNetworkEndpoint, EveryStackGetsItsOwnEntriesAndNetwork) {
	ecu->UpdateTriggerings();
	auto first = ecu->Stack();
	ASSERT_TRUE(first);
	EXPECT_EQ(LocalAddresses(first), 1);
	auto firstNetwork = std::dynamic_pointer_cast<TCPIP::Network>(first->GetPointProcessorByID("TCPIP Stack"));
	ASSERT_TRUE(firstNetwork);
	EXPECT_EQ(firstNetwork->GetInterfaces().size(), 1u);

	ecu->SetMode(Config::Disabled);
	EXPECT_EQ(ecu->Stack(), nullptr);
	ecu->SetMode(Config::Active);
	ecu->UpdateTriggerings();
	auto second = ecu->Stack();
	ASSERT_TRUE(second);
	ASSERT_NE(second, first);
	EXPECT_EQ(LocalAddresses(second), 1);
	auto secondNetwork = std::dynamic_pointer_cast<TCPIP::Network>(second->GetPointProcessorByID("TCPIP Stack"));
	ASSERT_TRUE(secondNetwork);
	EXPECT_NE(secondNetwork, firstNetwork);
	EXPECT_EQ(secondNetwork->GetInterfaces().size(), 1u);
	EXPECT_EQ(endpoint->Network(), secondNetwork);
}

} // namespace
