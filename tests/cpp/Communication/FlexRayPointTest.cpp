// The FlexRay points: the buffer-update point that carries a transmission to its controller and
// the data-link point of a received frame.

#include "Communication/FlexRayBufferUpdatePoint.h"
#include "Communication/FlexRayController.h"
#include "Communication/FlexRayDataLinkPDUPoint.h"
#include "Communication/FlexRayFrame.h"
#include "Frames/FlexRayFrameBuilder.h"
#include "Frames/FlexRayTransmitBufferUpdate.h"
#include "Runtime/FieldNames.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace Tags = Runtime::FieldNames;
using Communication::FlexRayBufferUpdatePoint;
using Update = Frames::FlexRayTransmitBufferUpdate;

Core::Numeric NumberOf(const Runtime::Point& point, const Core::Tag& tag) {
	auto value = point.GetAttribute(tag);
	auto* number = value.GetNumeric();
	EXPECT_NE(number, nullptr) << tag.Text();
	return number ? *number : Core::Numeric(int32_t{-1});
}

TEST(FlexRayBufferUpdatePointTest, TheAttributesShowTheBuffer) {
	auto controller = Communication::FlexRayController::New();
	auto point = FlexRayBufferUpdatePoint::New(controller, {}, Core::BytesView::Owning({0xDE, 0xAD}), 2, 16,
	                                           uint8_t(Update::Mode::FIFO), 300, true, false, true, false, true);
	EXPECT_EQ(*point->GetAttribute(Tags::Header).GetString(), "2 | 16");
	struct Case {
		const Core::Tag* tag;
		Core::Numeric value;
	};
	for (const auto& c : {Case{&Tags::WireType, int32_t{4}}, Case{&Tags::BaseCycle, uint8_t{2}},
	                      Case{&Tags::CycleRepetition, uint8_t{16}}, Case{&Tags::UpdateMode, int32_t{2}},
	                      Case{&Tags::SlotID, uint16_t{300}}, Case{&Tags::IsDynamicFrame, int32_t{1}},
	                      Case{&Tags::IsNetworkManagement, int32_t{0}}, Case{&Tags::IsKeySlot, int32_t{1}},
	                      Case{&Tags::IsSyncFrame, int32_t{0}}, Case{&Tags::IsStartupFrame, int32_t{1}}}) {
		auto n = NumberOf(*point, *c.tag);
		EXPECT_EQ(n.index(), c.value.index()) << c.tag->Text();
		EXPECT_EQ(n, c.value) << c.tag->Text();
	}
	EXPECT_EQ(point->PointDirection(), Runtime::Point::Direction::Transmit);
	EXPECT_EQ(point->Level().primary, Runtime::PointLevel::DataLinkPDU);
	EXPECT_EQ(point->GetController(), controller);

	Runtime::Point::AttributeMap records;
	records[Tags::Header] = Runtime::Point::AttributeRecord::MakeAlias(Tags::SlotID);
	point->GetAvailableAttributes(records);
	for (const auto* tag : {&Tags::Payload, &Tags::WireType, &Tags::BaseCycle, &Tags::SlotID, &Tags::IsDynamicFrame,
	                        &Tags::Header}) {
		ASSERT_TRUE(records.contains(*tag)) << tag->Text();
		EXPECT_TRUE(records[*tag].AliasTo.Text().empty()) << tag->Text();
	}
}

TEST(FlexRayBufferUpdatePointTest, TheUpdateNamesChannelAAndCarriesThePoint) {
	auto upstream = TestSupport::TestPoint::Make(Runtime::Point::Direction::Transmit, Runtime::PointLevel::Primary::Signal);
	upstream->TimestampSet(Runtime::Timestamp(std::chrono::nanoseconds(123456)));
	auto point = FlexRayBufferUpdatePoint::New({}, {upstream}, Core::BytesView::Owning({1, 2, 3}), 1, 2,
	                                           uint8_t(Update::Mode::OneShot), 17, false, true, false, true, false);
	EXPECT_EQ(point->Timestamp(), Runtime::Timestamp(std::chrono::nanoseconds(123456)));
	auto update = std::dynamic_pointer_cast<Update>(point->NetworkEvent());
	ASSERT_NE(update, nullptr);
	EXPECT_EQ(update->SlotID(), 17);
	EXPECT_EQ(update->Channel(), Frames::FlexRayChannel::A);
	EXPECT_EQ(update->GetSource(), nullptr);
	EXPECT_EQ(update->GetNetwork(), nullptr);
	EXPECT_EQ(update->Timestamp(), point->Timestamp());
	EXPECT_EQ(update->BaseCycle(), 1);
	EXPECT_EQ(update->CycleRepetition(), 2);
	EXPECT_EQ(update->GetMode(), Update::Mode::OneShot);
	EXPECT_TRUE(update->IsNetworkManagementFrame());
	EXPECT_TRUE(update->IsSync());
	EXPECT_FALSE(update->IsDynamic() || update->IsKeySlot() || update->IsStartup());
	EXPECT_EQ(std::vector<uint8_t>(update->Data().begin(), update->Data().end()), (std::vector<uint8_t>{1, 2, 3}));

	auto empty = FlexRayBufferUpdatePoint::New({}, {}, {}, 0, 1, 0, 1, false, false, false, false, false);
	EXPECT_EQ(std::dynamic_pointer_cast<Update>(empty->NetworkEvent())->Data().size(), 0u);
}

TEST(FlexRayDataLinkPDUPointTest, TheAttributesAreTheFramesFields) {
	auto frame = std::make_shared<Frames::FlexRayFrameBuilder>();
	frame->SetCycle(5).SetSlotID(100).SetTSSLen(1.25).SetFrameLen(80.5).SetSymbol(Frames::FlexRaySymbol::Wakeup);
	frame->SetHeaderCRCStatus(Frames::FlexRayCRCStatus::Error).SetHeaderCRC(0x7FF).SetCRCStatus(Frames::FlexRayCRCStatus::NoCRC);
	frame->SetFrameCRC(0xFFFFFFFF).SetChannel(Frames::FlexRayChannel::AB).SetIsNullFrame(true).SetPayloadPreamble(true);
	frame->SetIsStartupFrame(true);
	frame->DataSet(std::vector<uint8_t>{9, 8, 7});
	frame->SetTimestamp(Runtime::Timestamp(std::chrono::nanoseconds(42)));
	auto controller = Communication::FlexRayController::New();
	auto point = Communication::FlexRayDataLinkPDUPoint::New(controller, frame);

	struct Case {
		const Core::Tag* tag;
		Core::Numeric value;
	};
	for (const auto& c : {Case{&Tags::WireType, int32_t{4}}, Case{&Tags::Cycle, uint8_t{5}}, Case{&Tags::Header, uint8_t{5}},
	                      Case{&Tags::SlotID, uint16_t{100}}, Case{&Tags::TSSLen, 1.25}, Case{&Tags::FrameLen, 80.5},
	                      Case{&Tags::Symbol, int32_t{2}}, Case{&Tags::HeaderCRCStatus, int32_t{1}},
	                      Case{&Tags::HeaderCRC, uint16_t{0x7FF}}, Case{&Tags::CRCStatus, int32_t{2}},
	                      Case{&Tags::FrameCRC, uint32_t{4294967295u}}, Case{&Tags::Channel, int32_t{2}},
	                      Case{&Tags::IsNullFrame, int32_t{1}}, Case{&Tags::ReservedBit, int32_t{0}},
	                      Case{&Tags::PayloadPreamble, int32_t{1}}, Case{&Tags::IsSyncFrame, int32_t{0}},
	                      Case{&Tags::IsStartupFrame, int32_t{1}}, Case{&Tags::IsDynamicFrame, int32_t{0}}}) {
		auto n = NumberOf(*point, *c.tag);
		EXPECT_EQ(n.index(), c.value.index()) << c.tag->Text();
		EXPECT_EQ(n, c.value) << c.tag->Text();
	}
	EXPECT_EQ(point->Frame(), frame);
	EXPECT_EQ(point->Timestamp(), frame->Timestamp());
	EXPECT_EQ(point->PointDirection(), Runtime::Point::Direction::Receive);
	EXPECT_EQ(point->GetPayload().ToVector(), (std::vector<uint8_t>{9, 8, 7}));
	EXPECT_EQ(point->GetController(), controller);

	Runtime::Point::AttributeMap records;
	records[Tags::Cycle] = Runtime::Point::AttributeRecord::MakeAlias(Tags::SlotID);
	point->GetAvailableAttributes(records);
	EXPECT_EQ(records[Tags::Header].AliasTo, Tags::Cycle);
	EXPECT_TRUE(records[Tags::Cycle].AliasTo.Text().empty());
	EXPECT_TRUE(records.contains(Tags::IsDynamicFrame));

	// The stack's way in: a received FlexRay frame becomes this point.
	auto made = Communication::DataLinkPDUPoint::NewFromFrame(controller, frame, Runtime::Point::Direction::Receive);
	EXPECT_NE(std::dynamic_pointer_cast<Communication::FlexRayDataLinkPDUPoint>(made.Point()), nullptr);
}

TEST(FlexRayFrameTest, AnEmptyFrameDescribesNothing) {
	auto frame = Communication::FlexRayFrame::New();
	auto app = TestSupport::TestApplication::New();
	frame->Initialize(app.get(), "Discovered");
	EXPECT_EQ(frame->Length(), std::nullopt);
	EXPECT_TRUE(frame->PDUMappings().empty());
	EXPECT_EQ(frame->LongName(), "");
	EXPECT_EQ(frame->Description(), "");
	EXPECT_EQ(frame->GetTypeInfo(), typeid(Communication::FlexRayFrame));
}

} // namespace
