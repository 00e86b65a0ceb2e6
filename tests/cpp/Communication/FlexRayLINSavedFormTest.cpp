// The FlexRay and LIN bus classes are rebuilt from their saved forms (the LIN frame
// triggering's old type URL too), and the FlexRay cluster presents its protocol parameters.

#include "Communication/FlexRayChannel.h"
#include "Communication/FlexRayCluster.h"
#include "Communication/FlexRayConnector.h"
#include "Communication/FlexRayController.h"
#include "Communication/FlexRayFrame.h"
#include "Communication/LINChannel.h"
#include "Communication/LINCluster.h"
#include "Communication/LINConnector.h"
#include "Communication/LINController.h"
#include "Communication/LINFrameTriggering.h"
#include "Core/ObjectModelSupport.h"
#include "Core/Serialization.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>
#include <string>

namespace {

namespace rpc = morvadelle::tarqo::rpc::Communication;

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
	auto object = entry->second(&any);
	if (!object)
		return nullptr;
	auto saved = object->Serialize();
	auto* message = std::get_if<Core::MessagePtr>(&saved);
	return message ? std::move(*message) : nullptr;
}

TEST(FlexRayLINSavedFormTest, EveryClassSurvivesItsSavedForm) {
	using google::protobuf::util::MessageDifferencer;
	rpc::FlexRayChannel frChannel;
	frChannel.set_channelname(rpc::FlexRayChannel::B);
	frChannel.mutable_channelbase()->set_offloadprocessing(true);
	rpc::FlexRayCluster frCluster;
	frCluster.set_macrotickspercycle(3636);
	frCluster.set_cyclecountmax(63);
	rpc::FlexRayConnector frConnector;
	frConnector.set_nmreadysleeptimesec(1.5);
	frConnector.set_usenmreadysleeptimesec(true);
	frConnector.set_pncfilterdatamask(0xF0F0);
	frConnector.set_usepncfilterdatamask(true);
	frConnector.set_wakeupchannel(true);
	frConnector.mutable_connectorbase()->add_networkendpoint()->set_ref("/Endpoint");
	rpc::FlexRayController frController;
	frController.set_indexwithindriver(2);
	frController.set_keyslotid(17);
	frController.add_flexrayfifo()->set_fifodepth(8);
	rpc::FlexRayFrame frFrame;
	frFrame.mutable_framebase()->set_length(16);
	frFrame.mutable_framebase()->set_uselength(true);
	rpc::LINChannel linChannel;
	linChannel.set_busidletimeoutperiod(4.0);
	linChannel.add_scheduletables()->set_runmode(rpc::LINScheduleTable::ONCE);
	linChannel.add_scheduletables();
	rpc::LINCluster linCluster;
	linCluster.mutable_clusterbase()->set_baudrate(19200);
	rpc::LINConnector linConnector;
	linConnector.set_initialnad(5);
	rpc::LINController linController;
	linController.mutable_controllerbase()->set_listenonly(true);
	rpc::LINFrameTriggering linTriggering;
	linTriggering.set_identifier(60);
	linTriggering.set_linchecksum(rpc::LINFrameTriggering::Enhanced);
	const google::protobuf::Message* configs[] = {&frChannel, &frCluster, &frConnector, &frController,
	                                              &frFrame, &linChannel, &linCluster, &linConnector,
	                                              &linController, &linTriggering};
	for (const auto* config : configs) {
		SCOPED_TRACE(config->GetTypeName());
		auto saved = RoundTrip(*config);
		ASSERT_TRUE(saved);
		EXPECT_TRUE(MessageDifferencer::Equals(*saved, *config));
	}
	auto legacy = RoundTrip(linTriggering, "type.googleapis.com/MorvadelRPC.Communication.LINFrameTriggering");
	ASSERT_TRUE(legacy);
	EXPECT_TRUE(MessageDifferencer::Equals(*legacy, linTriggering));
}

TEST(FlexRayChannelTest, TheLiteFormCountsAndTheNameSurvives) {
	auto plain = Communication::FlexRayChannel::New();
	auto lite = plain->CloneConfigurationLite();
	auto* message = dynamic_cast<rpc::FlexRayChannelLite*>(lite.get());
	ASSERT_TRUE(message);
	ASSERT_TRUE(message->has_channelbase());
	EXPECT_TRUE(message->channelbase().has_description());
	EXPECT_FALSE(message->channelbase().has_longname());
	EXPECT_EQ(message->channelbase().frametriggerings(), 0u);
	EXPECT_FALSE(message->channelbase().offloadprocessing());
	EXPECT_EQ(message->channelname(), rpc::FlexRayChannel::A);

	rpc::FlexRayChannel config;
	config.set_channelname(rpc::FlexRayChannel::B);
	for (int i = 0; i < 3; ++i)
		config.mutable_channelbase()->add_frametriggerings()->set_ref("/Missing" + std::to_string(i));
	auto named = Communication::FlexRayChannel::New(config);
	lite = named->CloneConfigurationLite();
	message = dynamic_cast<rpc::FlexRayChannelLite*>(lite.get());
	EXPECT_EQ(message->channelname(), rpc::FlexRayChannel::B);
	EXPECT_EQ(message->channelbase().frametriggerings(), 3u);
	EXPECT_EQ(named->CopyConfiguration().channelname(), rpc::FlexRayChannel::B);
}

TEST(FlexRayClusterTest, TheGlobalConfigurationKeepsWhatFitsEachMember) {
	EXPECT_EQ(Communication::FlexRayCluster::New()->GlobalConfiguration(), Frames::FlexRayClusterConfiguration());

	rpc::FlexRayCluster config;
	config.set_actionpointoffset(0x1FF);
	config.set_macrotickspercycle(3636);
	config.set_symbolwindowmacroticks(70000);
	config.set_cyclecountmax(63);
	Frames::FlexRayClusterConfiguration expected;
	expected.ActionPointOffset = 0xFF;
	expected.MacroticksPerCycle = 3636;
	expected.SymbolWindowMacroticks = 70000;
	EXPECT_EQ(Communication::FlexRayCluster::New(config)->GlobalConfiguration(), expected);

	// Whole seconds become microseconds through 64 bits, then keep their low-order bits.
	struct Case {
		uint32_t seconds;
		uint16_t cycle;
		uint8_t macrotick;
	};
	for (const auto& c : {Case{1, 16960, 64}, Case{4295, 32704, 192}, Case{0xFFFFFFFF, 0xBDC0, 192}}) {
		rpc::FlexRayCluster durations;
		durations.set_cycledurationsec(c.seconds);
		durations.set_macrotickdurationsec(c.seconds);
		auto record = Communication::FlexRayCluster::New(durations)->GlobalConfiguration();
		EXPECT_EQ(record.CycleDurationMicroSec, c.cycle) << c.seconds;
		EXPECT_EQ(record.MacrotickDurationMicroSec, c.macrotick) << c.seconds;
	}
}

} // namespace
