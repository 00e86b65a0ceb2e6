// Members the communication side relies on in neighbouring classes: the channels that take no
// utilisation measure and the PDU kinds whose configuration lacks its base block.

#include "Communication/FlexRayChannel.h"
#include "Communication/LINChannel.h"
#include "Communication/PDUKinds.h"
#include "Frames/CANFrameBuilder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(NeighbourMembers, FlexRayAndLINChannelsMeasureNothing) {
	const std::vector<std::shared_ptr<Communication::Channel>> channels{Communication::FlexRayChannel::New(),
	                                                                    Communication::LINChannel::New()};
	for (auto& channel : channels) {
		EXPECT_EQ(channel->MeasurePercentOfSecond(nullptr), 0.0f);
		EXPECT_EQ(channel->MeasurePercentOfSecond(std::make_shared<Frames::CANFrameBuilder>()), 0.0f);
	}
}

TEST(NeighbourMembers, PDUsWithoutTheirBaseBlockReadEmpty) {
	auto diagnostic = Communication::DiagnosticIPDU::New({});
	EXPECT_EQ(diagnostic->Length(), 0u);
	EXPECT_EQ(diagnostic->Category(), "");
	auto user = Communication::UserDefinedPDU::New();
	EXPECT_EQ(user->Length(), 0u);
	EXPECT_EQ(user->Category(), "");
}

} // namespace
