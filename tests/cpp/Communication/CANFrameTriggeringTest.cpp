// The CAN frame triggering: its defaults, the lazily resolved frame and ports, and saving.

#include "Communication/CANController.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ConnectorPort.h"
#include "Core/ObjectModelSupport.h"
#include "Core/ResolverExceptions.h"
#include "Core/Serialization.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>

namespace {

using Communication::CANFrameTriggering;
using Config = CANFrameTriggering::Configuration;

class CANFrameTriggeringTest : public ::testing::Test {
protected:
	std::shared_ptr<CANFrameTriggering> Triggering(const Config& config = {}) {
		auto t = CANFrameTriggering::New(config);
		t->Initialize(app.get(), "Body $123 Triggering");
		return t;
	}
	std::shared_ptr<Communication::CANFrame> AFrame(const std::string& id) {
		auto frame = Communication::CANFrame::New();
		frame->Initialize(app.get(), id);
		app->Root()->LinkChild(frame);
		return frame;
	}
	std::shared_ptr<Communication::ConnectorPort> APort(const std::string& id, int32_t direction) {
		auto port = Triggering()->MakePort(direction);
		port->Initialize(app.get(), id);
		app->Root()->LinkChild(port);
		return port;
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
};

TEST_F(CANFrameTriggeringTest, DefaultsAreExtendedRxAnyTxCAN20) {
	Config config;
	EXPECT_EQ(config.addressingmode(), Config::Extended);
	EXPECT_EQ(config.rxbehavior(), Config::RxAny);
	EXPECT_EQ(config.txbehavior(), Config::TxCAN20);
	auto t = Triggering();
	EXPECT_EQ(t->GetObjectLevel(), 2008u);
	EXPECT_EQ(t->GetTypeInfo(), typeid(CANFrameTriggering));
	EXPECT_EQ(t->Frame(), nullptr);
}

TEST_F(CANFrameTriggeringTest, TheFrameIsResolvedOnceAndAmbiguityCachesNothing) {
	auto first = AFrame("Body $123");
	Config config;
	config.mutable_frametriggeringbase()->mutable_frame()->set_ref(first->URITo(false));
	auto t = Triggering(config);
	auto twin = AFrame("Body $123");
	EXPECT_THROW(t->Frame(), Core::Resolver::URIMatchesMultipleObjectsException);
	twin.reset();
	EXPECT_EQ(t->Frame(), first);
	auto other = AFrame("Body $123");
	EXPECT_EQ(t->Frame(), first); // cached: later matches are not seen

	Config missing;
	missing.mutable_frametriggeringbase()->mutable_frame()->set_ref("No Such Frame");
	EXPECT_THROW(Triggering(missing)->Frame(), Core::Resolver::ObjectNotFoundException);
}

TEST_F(CANFrameTriggeringTest, PortsAddedPermanentlyAreReferencedOthersHeld) {
	auto t = Triggering();
	auto in = APort("In", 0);
	auto out = APort("Out", 1);
	int portsChanged = 0, mutated = 0;
	auto h1 = t->OnPortsChanged.Add([&] { ++portsChanged; });
	auto h2 = t->OnConfigurationMutation().Add([&] { ++mutated; });

	t->AddPort(in, false);
	t->AddPort(in, false);
	EXPECT_EQ(t->Ports(), (std::vector<std::shared_ptr<Communication::ConnectorPort>>{in, in}));
	EXPECT_EQ(portsChanged, 2);
	EXPECT_EQ(mutated, 0);
	t->AddPort(out, true);
	EXPECT_EQ(mutated, 1);
	EXPECT_EQ(t->Ports(), (std::vector<std::shared_ptr<Communication::ConnectorPort>>{out, in, in}));
	auto config = dynamic_cast<Config&>(*t->CloneConfiguration());
	ASSERT_EQ(config.frametriggeringbase().frameports_size(), 1);

	auto made = t->MakePort(1);
	EXPECT_NE(made, t->MakePort(1));
	EXPECT_EQ(made->Direction(), 1);
	EXPECT_EQ(t->Ports().size(), 3u);
}

TEST_F(CANFrameTriggeringTest, TheCANClassesAreRebuiltFromTheirSavedForm) {
	auto& registry = Core::Serialization::Deserializers();
	auto roundTrip = [&](const google::protobuf::Message& config) {
		google::protobuf::Any any;
		any.PackFrom(config);
		auto entry = registry.find(any.type_url());
		EXPECT_NE(entry, registry.end()) << any.type_url();
		if (entry == registry.end())
			return false;
		auto object = entry->second(&any);
		auto saved = object->CloneConfiguration();
		return google::protobuf::util::MessageDifferencer::Equals(*saved, config);
	};
	Config triggering;
	triggering.set_identifier(0x123);
	triggering.set_addressingmode(Config::Standard);
	EXPECT_TRUE(roundTrip(triggering));
	Communication::CANController::Configuration controller;
	controller.mutable_controllerbase()->set_driverdescription("CAN 1");
	EXPECT_TRUE(roundTrip(controller));
	Communication::CANFrame::Configuration frame;
	frame.mutable_framebase()->set_length(8);
	EXPECT_TRUE(roundTrip(frame));
}

} // namespace
