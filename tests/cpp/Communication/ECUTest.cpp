// The ECU: its configuration, its modes and stack, its controllers and the traffic between
// controllers, stack and environment.

#include "Communication/ECU.h"
#include "Communication/DataLinkPDUPoint.h"
#include "Core/ResolverCollection.h"
#include "Frames/ExternalTools.h"
#include "StackSupport.h"
#include "support/LogCapture.h"
#include "support/TestChannel.h"
#include "support/TestConnector.h"
#include "support/TestController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

namespace {

using namespace StackTest;
using Communication::DataLinkPDUPoint;
using Communication::ECU;
using Line = testsupport::LogCapture::Line;
using Level = Core::Logger::Level;
namespace Config = morvadelle::tarqo::rpc::Communication;

// A controller whose stack configuration fails.
class FailingController : public TestSupport::TestController {
public:
	void ConfigureStack(const std::shared_ptr<Communication::Stack>&) const override {
		throw std::runtime_error("no processors for this bus");
	}
};

// A channel that makes initialised test controllers and connectors named after the prefix.
class NamingChannel : public TestSupport::TestChannel {
public:
	std::pair<std::shared_ptr<Communication::Controller>, std::shared_ptr<Communication::Connector>> NewAttachedController(
	    const std::string& prefix, bool listen) override {
		prefixes.push_back(prefix);
		listenOnly = listen;
		auto controller = TestSupport::TestController::New();
		controller->Initialize(GetApplication(), prefix + " Controller");
		auto connector = TestSupport::TestConnector::New(controller);
		connector->Initialize(GetApplication(), prefix + " Connector");
		connector->AttachToChannel(std::static_pointer_cast<Channel>(shared_from_this()), false);
		return {controller, connector};
	}
	std::vector<std::string> prefixes;
	bool listenOnly = false;
};

std::set<std::string> ChildIDs(const Core::Linkable& parent) {
	std::set<std::string> ids;
	for (auto& child : parent.Children())
		if (auto object = std::dynamic_pointer_cast<Core::ResolverObject>(child))
			ids.insert(object->ID());
	return ids;
}

class ECUFixture : public StackFixture {
protected:
	std::shared_ptr<ECU> NewECU(Config::ECUMode mode, const std::string& id = "Gateway") {
		Config::ECU config;
		config.set_mode(mode);
		auto ecu = ECU::New(config);
		ecu->Initialize(app.get(), id);
		return ecu;
	}
	std::shared_ptr<TestSupport::TestController> LinkController(ECU& ecu, const std::string& id,
	                                                            std::shared_ptr<TestSupport::TestController> c = nullptr) {
		if (!c)
			c = TestSupport::TestController::New();
		c->Initialize(app.get(), id);
		ecu.Controllers()->Add(c);
		return c;
	}
	// The points that reach the ECU as an environment.
	std::shared_ptr<std::vector<std::shared_ptr<Runtime::Point>>> WatchEnvironment(ECU& ecu) {
		auto out = std::make_shared<std::vector<std::shared_ptr<Runtime::Point>>>();
		handles.push_back(ecu.OnPoint().Add([out](const std::shared_ptr<Runtime::Point>& p) { out->push_back(p); }));
		return out;
	}
};

TEST_F(ECUFixture, AnActiveConfigurationSerialisesAsTheSchemaReadsIt) {
	Config::ECU config;
	config.set_mode(Config::Active);
	auto ecu = ECU::New(config);
	auto serialized = std::get<Core::MessagePtr>(ecu->Serialize());
	const std::string bytes = serialized->SerializeAsString();
	EXPECT_EQ(bytes, std::string("\xB0\x01\x02", 3));
	EXPECT_EQ(ecu->CurrentMode(), Config::Disabled);
	EXPECT_EQ(ecu->Stack(), nullptr);

	const char* source = std::getenv("TARQO_SOURCE_DIR");
	if (!source || ::access("/usr/bin/protoc", X_OK) != 0)
		GTEST_SKIP() << "protoc or the source tree (TARQO_SOURCE_DIR) is not available";
	auto file = std::filesystem::temp_directory_path() / ("ecu-" + std::to_string(::getpid()) + ".bin");
	std::ofstream(file, std::ios::binary) << bytes;
	auto result = FramesTest::RunCommand("/usr/bin/protoc --proto_path=" + std::string(source) +
	                                     "/proto --decode=morvadelle.tarqo.rpc.Communication.ECU "
	                                     "morvadelle/tarqo/rpc/Communication/ECU.proto < " +
	                                     file.string());
	std::filesystem::remove(file);
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.output, "Mode: Active\n");
}

TEST_F(ECUFixture, ASavedECUIsRebuiltUninitialisedWithItsConfiguration) {
	google::protobuf::Any any;
	any.set_type_url("type.googleapis.com/morvadelle.tarqo.rpc.Communication.ECU");
	any.set_value(std::string("\xB0\x01\x02", 3));
	const auto& deserializers = Core::Serialization::Deserializers();
	auto object = deserializers.at(any.type_url())(&any);
	auto ecu = std::dynamic_pointer_cast<ECU>(object);
	ASSERT_NE(ecu, nullptr);
	EXPECT_EQ(ecu->CopyConfiguration().mode(), Config::Active);
	EXPECT_EQ(ecu->Stack(), nullptr);
	ecu->Initialize(app.get(), "Restored");
	EXPECT_EQ(ecu->CurrentMode(), Config::Active);
	EXPECT_NE(ecu->Stack(), nullptr);

	any.set_value("\xFF");
	try {
		deserializers.at(any.type_url())(&any);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Deserializer mismatch: got type.googleapis.com/morvadelle.tarqo.rpc.Communication.ECU");
	}
}

TEST_F(ECUFixture, InitialisingAnActiveECUGivesItsCollectionsAndStack) {
	testsupport::LogCapture log;
	auto ecu = NewECU(Config::Active);
	EXPECT_EQ(ChildIDs(*ecu), (std::set<std::string>{"Connectors", "Controllers", "Owned Connectors", "Owned Controllers",
	                                                 "Transmits", "Stack"}));
	EXPECT_NE(ecu->Stack(), nullptr);
	EXPECT_EQ(log.Tagged("ECU"), (std::vector<Line>{{Level::Debug, "ECU", "Gateway set to mode Active"}}));

	log.Clear();
	auto stack = ecu->Stack();
	ecu->SetMode(Config::Active);
	EXPECT_EQ(ecu->Stack(), stack);
	EXPECT_TRUE(log.Tagged("ECU").empty());
	auto copy = std::get<Core::MessagePtr>(ecu->Serialize());
	EXPECT_EQ(copy->SerializeAsString(), std::string("\xB0\x01\x02", 3));
}

TEST_F(ECUFixture, ModesMakeAndDropTheStackAndMoveTheControllers) {
	testsupport::LogCapture log;
	auto ecu = NewECU(Config::Disabled);
	auto controller = LinkController(*ecu, "C1");
	EXPECT_TRUE(controller->configured.empty());
	EXPECT_EQ(controller->ObserveEvent(MakeFrame(Frames::FrameType::LIN)), Action::Ignored);

	ecu->SetMode(Config::Active);
	auto first = ecu->Stack();
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(controller->configured, (std::vector<std::shared_ptr<Communication::Stack>>{first}));

	ecu->SetMode(Config::Disabled);
	EXPECT_EQ(ecu->Stack(), nullptr);
	EXPECT_FALSE(ChildIDs(*ecu).contains("Stack"));
	EXPECT_EQ(ecu->CurrentMode(), Config::Disabled);

	ecu->SetMode(Config::Passive);
	auto second = ecu->Stack();
	ASSERT_NE(second, nullptr);
	EXPECT_NE(second, first);
	EXPECT_TRUE(ChildIDs(*ecu).contains("Stack"));
	EXPECT_EQ(controller->unconfigured, (std::vector<std::shared_ptr<Communication::Stack>>{first}));
	EXPECT_EQ(controller->configured, (std::vector<std::shared_ptr<Communication::Stack>>{first, second}));
	std::vector<std::string> modes;
	for (auto& line : log.Tagged("ECU"))
		if (line.message.find(" set to mode ") != std::string::npos)
			modes.push_back(line.message);
	EXPECT_EQ(modes, (std::vector<std::string>{"Gateway set to mode Active", "Gateway set to mode Disabled",
	                                           "Gateway set to mode Passive"}));
}

TEST_F(ECUFixture, AValueOutsideTheModesIsRefused) {
	for (int32_t mode : {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 7, -1}) {
		testsupport::LogCapture log;
		auto ecu = NewECU(static_cast<Config::ECUMode>(mode));
		ecu->SetMode(static_cast<Config::ECUMode>(mode));
		const Line refused{Level::Error, "ECU", "Gateway has invalid mode " + std::to_string(mode)};
		EXPECT_EQ(log.Tagged("ECU"), (std::vector<Line>{refused, refused}));
		EXPECT_EQ(ecu->CurrentMode(), Config::Disabled);
		EXPECT_EQ(ecu->Stack(), nullptr);
	}
}

TEST_F(ECUFixture, ConnectingToAChannelSubscribesAndConfiguresBeforeReturning) {
	testsupport::LogCapture log;
	auto ecu = NewECU(Config::Active);
	auto channel = std::make_shared<NamingChannel>();
	channel->Initialize(app.get(), "CAN1");
	auto [controller, connector] = ecu->ConnectToChannel(channel, true);
	EXPECT_EQ(channel->prefixes, (std::vector<std::string>{"Gateway CAN1"}));
	EXPECT_TRUE(channel->listenOnly);
	auto* test = static_cast<TestSupport::TestController*>(controller.get());
	EXPECT_EQ(test->configured, (std::vector<std::shared_ptr<Communication::Stack>>{ecu->Stack()}));
	EXPECT_TRUE(ChildIDs(*ecu->Controllers()).contains("Gateway CAN1 Controller"));
	EXPECT_TRUE(ChildIDs(*ecu->OwnedControllers()).contains("Gateway CAN1 Controller"));
	EXPECT_TRUE(ChildIDs(*ecu->Connectors()).contains("Gateway CAN1 Connector"));
	EXPECT_TRUE(ChildIDs(*ecu->OwnedConnectors()).contains("Gateway CAN1 Connector"));
	auto lines = log.Tagged("ECU");
	EXPECT_NE(std::find(lines.begin(), lines.end(), Line{Level::Debug, "ECU", "Gateway adds controller Gateway CAN1 Controller"}),
	          lines.end());
}

TEST_F(ECUFixture, ControllerEventsReachTheEnvironmentThroughTheStack) {
	auto ecu = NewECU(Config::Active);
	auto out = WatchEnvironment(*ecu);
	auto controller = LinkController(*ecu, "C1");
	auto processor = JournalProcessor::New("P", Group::Consumer, std::make_shared<Journal>(), true);
	ecu->Stack()->AddPointProcessor(processor);

	auto frame = MakeFrame(Frames::FrameType::LIN);
	EXPECT_EQ(controller->ObserveEvent(frame), Action::Received);
	ASSERT_EQ(out->size(), 1u);
	auto* point = dynamic_cast<Communication::DataLinkPDUPoint*>(out->front().get());
	ASSERT_NE(point, nullptr);
	EXPECT_EQ(point->Frame(), frame);
	EXPECT_EQ(point->PointDirection(), Direction::Receive);
	EXPECT_EQ(point->GetController(), controller);
	EXPECT_TRUE(controller->Submitted().empty()); // a received point is never transmitted

	testsupport::LogCapture log;
	ecu->Controllers()->Remove(controller);
	EXPECT_EQ(controller->unconfigured, (std::vector<std::shared_ptr<Communication::Stack>>{ecu->Stack()}));
	EXPECT_EQ(controller->ObserveEvent(frame), controller->answer); // no handler left
	EXPECT_EQ(out->size(), 1u);
	EXPECT_EQ(log.Tagged("ECU"), (std::vector<Line>{{Level::Debug, "ECU", "Gateway removes controller C1"}}));
}

TEST_F(ECUFixture, TransmitPointsGoToTheControllerTheyName) {
	testsupport::LogCapture log;
	auto ecu = NewECU(Config::Active);
	auto out = WatchEnvironment(*ecu);
	auto controller = LinkController(*ecu, "C1");
	log.Clear();
	auto frame = MakeFrame(Frames::FrameType::Ethernet);
	ecu->SubmitPoint(DataLinkPDUPoint::NewFromFrame(controller, frame, Direction::Transmit).Point());
	EXPECT_EQ(controller->Submitted(), (std::vector<Communication::Controller::Event>{frame}));
	EXPECT_EQ(out->size(), 1u);
	EXPECT_TRUE(log.Tagged("ECU").empty());

	ecu->SubmitPoint(DataLinkPDUPoint::NewFromFrame(nullptr, MakeFrame(Frames::FrameType::Ethernet), Direction::Transmit).Point());
	EXPECT_EQ(log.Tagged("ECU"),
	          (std::vector<Line>{{Level::Warning, "ECU", "Stack sent down a DataLinkPDU where the controller was not found"}}));
	EXPECT_EQ(controller->Submitted().size(), 1u);
	EXPECT_EQ(out->size(), 2u);
}

TEST_F(ECUFixture, AFailingConfigurationIsReportedAndTheControllerStillCounts) {
	testsupport::LogCapture log;
	auto ecu = NewECU(Config::Active);
	auto failing = LinkController(*ecu, "C2", std::make_shared<FailingController>());
	auto lines = log.Tagged("ECU");
	EXPECT_NE(std::find(lines.begin(), lines.end(),
	                    Line{Level::Warning, "ECU", "Gateway could not configure controller C2: no processors for this bus"}),
	          lines.end());
	ecu->Controllers()->Remove(failing);
	EXPECT_EQ(failing->unconfigured.size(), 1u);
}

} // namespace
