// The Ethernet frame and frame triggering: what they carry, that the stack is left alone, and
// that the Ethernet bus classes are rebuilt from their saved forms (the old type URL too).

#include "Communication/EthernetChannel.h"
#include "Communication/EthernetCluster.h"
#include "Communication/EthernetConnector.h"
#include "Communication/EthernetFrame.h"
#include "Communication/EthernetFrameTriggering.h"
#include "Core/ObjectModelSupport.h"
#include "Core/Serialization.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>
#include <string>

namespace {

class EthernetFrameTriggeringTest : public ::testing::Test {
protected:
	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
};

// The object the deserializer registered under the URL builds, saved again.
Core::MessagePtr RoundTrip(const google::protobuf::Message& config, const std::string& url = "") {
	google::protobuf::Any any;
	any.PackFrom(config);
	if (!url.empty())
		any.set_type_url(url);
	auto& registry = Core::Serialization::Deserializers();
	auto entry = registry.find(any.type_url());
	if (entry == registry.end()) {
		ADD_FAILURE() << "no deserializer for " << any.type_url();
		return nullptr;
	}
	return entry->second(&any)->CloneConfiguration();
}

TEST_F(EthernetFrameTriggeringTest, EthernetClassesSurviveTheirSavedForm) {
	using google::protobuf::util::MessageDifferencer;
	Communication::EthernetChannel::Configuration channel;
	channel.set_taggedchannel(true);
	channel.set_vlanidentifier(0xB064);
	channel.set_vlanshortname("VLAN_100");
	Communication::EthernetCluster::Configuration cluster;
	cluster.mutable_clusterbase()->set_baudrate(100000000);
	Communication::EthernetConnector::Configuration connector;
	connector.mutable_connectorbase()->mutable_controller()->set_ref("/Ctrl");
	Communication::EthernetFrame::Configuration frame;
	frame.mutable_framebase()->set_length(64);
	frame.mutable_framebase()->set_uselength(true);
	Communication::EthernetFrameTriggering::Configuration triggering;
	triggering.mutable_frametriggeringbase()->mutable_frame()->set_ref("/Frame");
	const google::protobuf::Message* configs[] = {&channel, &cluster, &connector, &frame, &triggering};
	for (const auto* config : configs) {
		SCOPED_TRACE(config->GetTypeName());
		auto saved = RoundTrip(*config);
		ASSERT_TRUE(saved);
		EXPECT_TRUE(MessageDifferencer::Equals(*saved, *config));
	}
	auto legacy = RoundTrip(triggering, "type.googleapis.com/MorvadelRPC.Communication.EthernetFrameTriggering");
	ASSERT_TRUE(legacy);
	EXPECT_TRUE(MessageDifferencer::Equals(*legacy, triggering));

	// A restored channel carries its tag.
	google::protobuf::Any any;
	any.PackFrom(channel);
	auto restored = std::dynamic_pointer_cast<Communication::EthernetChannel>(
	    Core::Serialization::Deserializers().find(any.type_url())->second(&any));
	ASSERT_TRUE(restored);
	EXPECT_EQ(restored->GetVLANIdentifier(), (Communication::EthernetChannel::VLANTag{100, 5, true}));
}

TEST_F(EthernetFrameTriggeringTest, TriggeringNamesItsFrameAndLeavesTheStackAlone) {
	auto frame = Communication::EthernetFrame::New();
	frame->Initialize(app.get(), "Frame");
	app->Root()->LinkChild(frame);
	Communication::EthernetFrameTriggering::Configuration config;
	config.mutable_frametriggeringbase()->mutable_frame()->set_ref(frame->URITo());
	auto triggering = Communication::EthernetFrameTriggering::New(config);
	triggering->Initialize(app.get(), "Frame Triggering");
	EXPECT_EQ(triggering->Frame(), frame);
	EXPECT_EQ(frame->Length(), std::nullopt);
	// No stack is touched in either direction, so none is needed.
	triggering->ConfigureStack(nullptr, nullptr, {});
	triggering->UnconfigureStack(nullptr, nullptr, {});
}

} // namespace
