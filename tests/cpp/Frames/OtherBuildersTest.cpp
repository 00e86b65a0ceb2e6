// Parts 24.106 (FlexRay frame builder) and 24.107 (generic frame builder).
#include <gtest/gtest.h>

#include "Frames/CANFrame.h"
#include "Frames/FlexRayFrameBuilder.h"
#include "Frames/FrameBuilder.h"
#include "Frames/FramesTestSupport.h"

namespace {

using namespace std::chrono_literals;

TEST(FlexRayFrameBuilder, ReadsBackWhatWasSet) {
	Frames::FlexRayFrameBuilder b;
	EXPECT_EQ(b.GetCycle(), 0);
	EXPECT_EQ(b.GetSlotID(), 0);
	EXPECT_EQ(b.GetSymbol(), Frames::FlexRaySymbol::NONE);
	EXPECT_EQ(b.GetChannel(), Frames::FlexRayChannel::A);
	EXPECT_EQ(b.GetHeaderCRCStatus(), Frames::FlexRayCRCStatus::OK);
	EXPECT_EQ(b.GetCRCStatus(), Frames::FlexRayCRCStatus::OK);
	EXPECT_TRUE(b.Data().empty());
	EXPECT_EQ(b.GetType(), Frames::FrameType::FlexRay);
	EXPECT_TRUE(b.CountsAsTraffic());
	EXPECT_EQ(b.GetSource(), nullptr);
	EXPECT_EQ(b.GetTypeInfo(), typeid(Frames::FlexRayFrame));

	b.SetHeaderCRC(0xABC).SetHeaderCRCStatus(Frames::FlexRayCRCStatus::Error).SetTSSLen(1.5).SetChannel(Frames::FlexRayChannel::AB)
	    .SetIsSyncFrame(true).SetFrameCRC(0xFFFFFFFF).SetCycle(63).SetSymbol(Frames::FlexRaySymbol::Wakeup);
	b.DataSet(std::vector<uint8_t>{1, 2, 3});
	EXPECT_EQ(b.GetHeaderCRC(), 0xABC);
	EXPECT_EQ(b.GetHeaderCRCStatus(), Frames::FlexRayCRCStatus::Error);
	EXPECT_EQ(b.GetTSSLen(), 1.5);
	EXPECT_EQ(b.GetFrameCRC(), 0xFFFFFFFFu);
	const auto view = b.Data();
	EXPECT_EQ(view.ToVector(), (std::vector<uint8_t>{1, 2, 3}));
	b.DataSet(Core::BytesView::Owning({9}));
	EXPECT_EQ(view.ToVector(), (std::vector<uint8_t>{1, 2, 3}));
	EXPECT_EQ(b.GetHeaderCRC(), 0xABC); // nothing recomputed
}

TEST(FlexRayFrameBuilder, CloneDropsHeaderCRCTimestampAndArbitrary) {
	Frames::FlexRayFrameBuilder b;
	b.SetHeaderCRC(0x1234).SetSlotID(7).SetIsDynamicFrame(true);
	b.SetTimestamp(Runtime::Timestamp(5ns));
	b.SetArbitrary(3);
	auto clone = std::dynamic_pointer_cast<Frames::FlexRayFrameBuilder>(b.Clone());
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->GetSlotID(), 7);
	EXPECT_EQ(clone->GetHeaderCRC(), 0);
	EXPECT_EQ(clone->Timestamp(), Runtime::Timestamp());
	EXPECT_EQ(clone->Arbitrary(), 0);
	EXPECT_TRUE(clone->GetIsDynamicFrame());
}

TEST(FrameBuilder, AnyBusType) {
	const auto before = Runtime::Timestamp::Now();
	Frames::FrameBuilder b;
	const auto after = Runtime::Timestamp::Now();
	EXPECT_EQ(b.GetType(), Frames::FrameType::Unknown);
	EXPECT_TRUE(b.Timestamp().NanosSince1Jan2007() >= before.NanosSince1Jan2007());
	EXPECT_TRUE(b.Timestamp().NanosSince1Jan2007() <= after.NanosSince1Jan2007());
	EXPECT_EQ(b.GetSource(), nullptr);
	EXPECT_EQ(b.GetNetwork(), nullptr);
	EXPECT_EQ(b.GetTypeInfo(), typeid(Frames::Frame));
	b.SetType(Frames::FrameType(Frames::FrameType::CAN));
	EXPECT_EQ(b.GetType(), Frames::FrameType::CAN);

	auto source = std::make_shared<FramesTest::TestSourceIdentifier>("s");
	auto network = std::make_shared<FramesTest::TestNetworkIdentifier>(source, Frames::FrameType::LIN, "LIN 1");
	b.SetSource(source).SetNetwork(network).DataSet({1, 2});
	b.SetArbitrary(4);
	const auto view = b.Data();
	Frames::FrameBuilder copy(b);
	EXPECT_EQ(copy.Timestamp(), b.Timestamp());
	EXPECT_EQ(copy.GetSource(), source);
	EXPECT_EQ(copy.GetNetwork(), network);
	EXPECT_EQ(copy.Arbitrary(), 0);
	EXPECT_EQ(copy.Data().ToVector(), (std::vector<uint8_t>{1, 2}));
	b.DataSet({3});
	EXPECT_EQ(view.ToVector(), (std::vector<uint8_t>{1, 2}));
	auto clone = b.Clone();
	EXPECT_TRUE(std::dynamic_pointer_cast<Frames::FrameBuilder>(clone));
	// A plain frame that claims CAN is no CANFrame.
	EXPECT_FALSE(Frames::InterfaceCast<Frames::CANFrame>(clone));
	EXPECT_TRUE(Frames::InterfaceCast<Frames::Frame>(clone));
}

} // namespace
