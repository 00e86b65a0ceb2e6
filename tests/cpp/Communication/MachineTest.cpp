// Adaptive machines: their saved form and what a start builds.

#include "Communication/ApplicationEndpointImpl.h"
#include "Communication/Machine.h"
#include "Communication/NetworkEndpointImpl.h"
#include "Communication/ServiceInterfaceDeployment.h"
#include "Communication/Stack.h"
#include "Core/ObjectModelSupport.h"
#include "Core/Serialization.h"
#include "Runtime/Scheduler.h"

#include <gtest/gtest.h>

#include <google/protobuf/any.pb.h>

#include <string>
#include <variant>
#include <vector>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;

// A deployment that records the stacks it was asked to configure.
class TestDeployment final : public Communication::ServiceInterfaceDeployment {
public:
	SerializeResult Serialize() const override { return {}; }
	void ConfigureStack(const std::shared_ptr<Communication::Stack>& stack) override { stacks.push_back(stack); }
	std::vector<std::shared_ptr<Communication::Stack>> stacks;
};

// The saved form of each class comes back through its deserializer as an uninitialised object
// of that class that saves the same message.
template <typename T, typename Message>
void RoundTrip(const Message& config) {
	SCOPED_TRACE(config.GetTypeName());
	google::protobuf::Any any;
	any.PackFrom(config);
	const auto& deserializers = Core::Serialization::Deserializers();
	auto found = deserializers.find(any.type_url());
	ASSERT_NE(found, deserializers.end());
	auto object = found->second(&any);
	ASSERT_TRUE(std::dynamic_pointer_cast<T>(object));
	EXPECT_THROW(object->ID(), Core::ResolverObject::UninitializedException);
	auto saved = object->Serialize();
	auto* message = std::get_if<Core::MessagePtr>(&saved);
	ASSERT_TRUE(message && *message);
	EXPECT_EQ((*message)->SerializeAsString(), config.SerializeAsString());
}

TEST(SavedForms, MachineAndEndpointsComeBackUninitialised) {
	cm::Machine machine;
	machine.mutable_longname()->add_localizations()->set_value("Head unit");
	machine.mutable_description()->add_localizations()->set_value("Adaptive");
	machine.mutable_machinedesign()->set_ref("Designs/HU");
	RoundTrip<Communication::Machine>(machine);

	cm::NetworkEndpoint network;
	network.set_fullyqualifieddomainname("hu.vehicle");
	network.add_networkendpointaddresses()->mutable_ipv4()->set_address("10.0.0.1");
	RoundTrip<Communication::NetworkEndpoint>(network);

	cm::ApplicationEndpoint application;
	application.mutable_networkendpoint()->set_ref("N");
	application.mutable_tpconfiguration()->mutable_udpconfig()->mutable_port()->set_portnumber(30490);
	RoundTrip<Communication::ApplicationEndpoint>(application);

	auto copy = Communication::Machine::New(machine);
	EXPECT_EQ(copy->CloneConfiguration()->SerializeAsString(), machine.SerializeAsString());
	EXPECT_EQ(Communication::Machine::New()->CloneConfiguration()->ByteSizeLong(), 0u);
}

class MachineStart : public ::testing::Test {
protected:
	void SetUp() override { scheduler->Initialize(app.get(), "Scheduler"); }
	void TearDown() override {
		if (machine->Stack())
			machine->ShutdownEnvironment();
		scheduler->Stop();
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
	std::shared_ptr<Communication::Machine> machine = Communication::Machine::New();
};

TEST_F(MachineStart, StartsBuildOneStackAndConfigureEveryDeployment) {
	machine->Initialize(app.get(), "HU");
	app->Root()->LinkChild(machine);
	auto deployment = std::make_shared<TestDeployment>();
	deployment->Initialize(app.get(), "Deployment");
	app->Root()->LinkChild(deployment);

	machine->InitializeEnvironment(scheduler.get(), nullptr);
	machine->ComponentStart();
	auto stack = machine->Stack();
	ASSERT_TRUE(stack);
	EXPECT_EQ(stack->ID(), "Stack");
	machine->ComponentStart();
	EXPECT_EQ(machine->Stack(), stack);
	EXPECT_EQ(deployment->stacks, (std::vector<std::shared_ptr<Communication::Stack>>{stack, stack}));
	// One stack, a child of the machine that follows its state.
	int stacks = 0;
	for (auto& child : machine->Children())
		stacks += std::dynamic_pointer_cast<Communication::Stack>(child) != nullptr;
	EXPECT_EQ(stacks, 1);
	EXPECT_TRUE(stack->Initialized());
}

TEST_F(MachineStart, AnUninitialisedMachineBuildsNothing) {
	try {
		machine->ComponentStart();
		FAIL() << "no exception";
	} catch (const Core::ResolverObject::UninitializedException& e) {
		EXPECT_STREQ(e.what(), "Uninitialized object or parent application destroyed");
	}
	EXPECT_EQ(machine->Stack(), nullptr);
}

} // namespace
