// The PDU triggering: its ports, notifications, PDU look-up and saved form.

#include "Communication/ConnectorPort.h"
#include "Communication/PDUKinds.h"
#include "Communication/PDUTriggering.h"

#include "Core/Serialization.h"
#include "Runtime/ModelSupport.h"
#include "support/LogCapture.h"

#include <google/protobuf/any.pb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
using Communication::PDUTriggering;
using Ports = std::vector<std::shared_ptr<Communication::ConnectorPort>>;
using ModelSupport::Init;

class PDUTriggeringTest : public ::testing::Test {
protected:
	std::shared_ptr<Communication::IPDUPort> Port(const std::string& id) {
		return Init(Communication::IPDUPort::New(), *app, id);
	}
	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
};

TEST_F(PDUTriggeringTest, PortsAndTheirNotifications) {
	auto first = Port("P1");
	auto third = Port("P3");
	cm::PDUTriggering config;
	for (auto* ref : {"P1", "Missing", "P3"})
		config.add_pduports()->set_ref(ref);
	auto triggering = Init(PDUTriggering::New(config), *app, "T");
	EXPECT_EQ(triggering->GetObjectLevel(), 2009u);
	EXPECT_TRUE(triggering->IsObjectLevel(2) && triggering->IsObjectLevel(2009));
	EXPECT_FALSE(triggering->IsObjectLevel(2007));
	EXPECT_EQ(triggering->GetTypeInfo(), typeid(PDUTriggering));

	std::atomic<int> mutations{0}, changes{0};
	std::string seenRef;
	auto onMutation = triggering->OnConfigurationMutation().Add([&] {
		++mutations;
		// Read from another thread: the triggering holds no lock while it announces.
		std::thread reader([&] {
			auto lock = triggering->LockConfigurationRead();
			auto copy = triggering->CloneConfiguration();
			const auto& c = static_cast<const cm::PDUTriggering&>(*copy);
			seenRef = c.pduports(c.pduports_size() - 1).ref();
		});
		reader.join();
	});
	auto onPorts = triggering->OnPortsChanged.Add([&] { ++changes; });

	auto inMemory = Port("Q");
	triggering->AddPort(inMemory, false);
	EXPECT_EQ(mutations.load(), 0);
	EXPECT_EQ(changes.load(), 1);

	auto added = Port("P4");
	triggering->AddPort(added, true);
	EXPECT_EQ(mutations.load(), 1);
	EXPECT_EQ(seenRef, added->URITo(false));

	testsupport::LogCapture log;
	EXPECT_EQ(triggering->Ports(), (Ports{first, third, added, inMemory}));
	EXPECT_EQ(log.Tagged("Resolver").size(), 1u);

	auto made = triggering->MakePort(cm::DIRECTION_OUT);
	auto* port = dynamic_cast<Communication::IPDUPort*>(made.get());
	ASSERT_TRUE(port);
	auto portConfig = port->CopyConfiguration();
	EXPECT_EQ(portConfig.connectorportbase().direction(), cm::DIRECTION_OUT);
	EXPECT_EQ(portConfig.ipdusignalprocessing(), cm::IPDUPort::IMMEDIATE);
	EXPECT_EQ(triggering->Ports().size(), 4u);
}

TEST_F(PDUTriggeringTest, PDULookUpIsLenient) {
	cm::PDUTriggering config;
	EXPECT_EQ(Init(PDUTriggering::New(config), *app, "None")->PDU(), nullptr);
	config.mutable_pdu()->set_ref("Diag");
	auto triggering = Init(PDUTriggering::New(config), *app, "T");
	testsupport::LogCapture log;
	EXPECT_EQ(triggering->PDU(), nullptr);
	auto port = Port("Diag"); // another class under the name
	EXPECT_EQ(triggering->PDU(), nullptr);
	auto pdu = Init(Communication::DiagnosticIPDU::New({}), *app, "Diag");
	EXPECT_EQ(triggering->PDU(), pdu);
	auto twin = Init(Communication::GeneralPurposePDU::New(), *app, "Diag");
	EXPECT_EQ(triggering->PDU(), nullptr);
	EXPECT_TRUE(log.Lines().empty());

	google::protobuf::Any any;
	auto saved = triggering->Serialize();
	any.PackFrom(*std::get<Core::MessagePtr>(saved));
	const auto& registry = Core::Serialization::Deserializers();
	auto it = registry.find(any.type_url());
	ASSERT_NE(it, registry.end());
	auto restored = it->second(&any);
	EXPECT_EQ(restored->GetTypeInfo(), typeid(PDUTriggering));
	EXPECT_EQ(restored->CloneConfiguration()->SerializeAsString(), config.SerializeAsString());
}

} // namespace
