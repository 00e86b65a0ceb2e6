// The points a stack makes of network events: data-link PDU points of frames, data-link event
// points of other events, and frame points of topology frames.

#include "Communication/DataLinkEventPoint.h"
#include "Communication/DataLinkPDUPoint.h"
#include "Frames/SimResetEvent.h"
#include "Runtime/FieldNames.h"
#include "StackSupport.h"
#include "support/LogCapture.h"
#include "support/TestController.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace StackTest;
using Communication::DataLinkEventPoint;
using Communication::DataLinkPDUPoint;
using Communication::FramePoint;
namespace Names = Runtime::FieldNames;

std::shared_ptr<Core::Object> ObjectOf(const Runtime::Value& value) {
	auto* ref = value.GetObject();
	return ref ? ref->lock() : nullptr;
}

int64_t NumberOf(const Runtime::Value& value) {
	return value.GetNumeric()->To<int64_t>();
}

struct GenericCase {
	Frames::FrameType::Enum type;
	int32_t wireType;
};

class GenericPointTest : public ::testing::TestWithParam<GenericCase> {};

TEST_P(GenericPointTest, AFrameWithoutAPointClassBecomesAGenericPoint) {
	testsupport::LogCapture log;
	auto controller = TestSupport::TestController::New();
	auto frame = MakeFrame(GetParam().type, {0xAA, 0xBB, 0xCC}, 123456);
	auto point = DataLinkPDUPoint::NewFromFrame(controller, frame, Direction::Receive);

	EXPECT_EQ(point->GetTypeInfo(), typeid(DataLinkPDUPoint));
	EXPECT_EQ(point->Level(), Runtime::PointLevel(Runtime::PointLevel::DataLinkPDU, 0));
	EXPECT_EQ(point->PointDirection(), Direction::Receive);
	EXPECT_EQ(point->Timestamp().NanosSince1Jan2007().count(), 123456);
	EXPECT_EQ(NumberOf(point->GetAttribute(Names::Timestamp)), 123456);
	auto wire = point->GetAttribute(Names::WireType);
	ASSERT_TRUE(wire.GetNumeric());
	EXPECT_EQ(std::get<int32_t>(*wire.GetNumeric()), GetParam().wireType);
	auto payloadValue = point->GetAttribute(Names::Payload);
	auto* payload = payloadValue.GetBytes();
	ASSERT_TRUE(payload);
	EXPECT_EQ(std::vector<uint8_t>(payload->begin(), payload->end()), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
	EXPECT_EQ(ObjectOf(point->GetAttribute(Names::Confirmation)), nullptr);
	EXPECT_EQ(point->Frame(), frame);
	EXPECT_EQ(point->GetController(), controller);
	EXPECT_TRUE(log.Tagged("DataLinkPDUPoint").empty());

	auto available = point->GetAvailableAttributes();
	for (const auto& name : {Names::Payload, Names::Confirmation, Names::Timestamp, Names::WireType, Names::Controller,
	                         Names::ChannelName})
		EXPECT_TRUE(available.contains(name)) << name.Text();
}

INSTANTIATE_TEST_SUITE_P(Types, GenericPointTest,
                         ::testing::Values(GenericCase{Frames::FrameType::Ethernet, 6}, GenericCase{Frames::FrameType::LIN, 3},
                                           GenericCase{Frames::FrameType::Unknown, 65535}));

TEST(DataLinkPDUPointTest, TheFramesProcessingFlagsPassToThePoint) {
	auto frame = MakeFrame(Frames::FrameType::Ethernet);
	frame->SetProcessingFlags(Runtime::ProcessingFlags::Export);
	auto point = DataLinkPDUPoint::NewFromFrame(nullptr, frame, Direction::Transmit);
	EXPECT_EQ(point->GetProcessingFlags(), Runtime::ProcessingFlags::Export);
	EXPECT_EQ(point->PointDirection(), Direction::Transmit);
}

TEST(DataLinkPDUPointTest, AFrameWhoseTypeAndClassDisagreeIsGenericWithAWarning) {
	struct Case {
		Frames::FrameType::Enum type;
		const char* warning;
	};
	for (const auto& c : {Case{Frames::FrameType::CAN, "Called NewFromFrame where FrameType == CAN but not a Frames::CANFrame"},
	                      Case{Frames::FrameType::FlexRay,
	                           "Called NewFromFrame where FrameType == FlexRay but not a Frames::FlexRayFrame"}}) {
		testsupport::LogCapture log;
		auto point = DataLinkPDUPoint::NewFromFrame(nullptr, MakeFrame(c.type), Direction::Receive);
		EXPECT_EQ(std::get<int32_t>(*point->GetAttribute(Names::WireType).GetNumeric()), c.type);
		EXPECT_EQ(log.Tagged("DataLinkPDUPoint"),
		          (std::vector<testsupport::LogCapture::Line>{{Core::Logger::Level::Warning, "DataLinkPDUPoint", c.warning}}));
	}
}

TEST(DataLinkPDUPointTest, AFlexRayFrameCannotBeTransmittedAndAnEmptyFrameFails) {
	testsupport::LogCapture log;
	try {
		DataLinkPDUPoint::NewFromFrame(nullptr, MakeFrame(Frames::FrameType::FlexRay), Direction::Transmit);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Can't create a transmit point from a Frames::FlexRayFrame");
	}
	EXPECT_TRUE(log.Lines().empty());

	try {
		DataLinkPDUPoint::NewFromFrame(nullptr, nullptr, Direction::Receive);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Cannot create a DataLinkPDUPoint with an empty Frames::Frame");
	}
	EXPECT_EQ(log.Lines(), (std::vector<testsupport::LogCapture::Line>{
	                           {Core::Logger::Level::Warning, "DataLinkPDUPoint", "Called NewFromFrame with no Frames::Frame"}}));
}

TEST(DataLinkEventPointTest, EventsBecomeTheirPoints) {
	auto controller = TestSupport::TestController::New();
	auto reset = Frames::SimResetEvent::New(Runtime::Timestamp(std::chrono::nanoseconds(77)), nullptr, nullptr);
	auto resetPoint = DataLinkEventPoint::NewFromEvent(controller, reset);
	EXPECT_NE(dynamic_cast<Communication::SimResetEventPoint*>(resetPoint.Point().get()), nullptr);
	EXPECT_EQ(resetPoint->NetworkEvent(), reset);
	EXPECT_EQ(resetPoint->PointDirection(), Direction::Receive);
	EXPECT_EQ(resetPoint->Timestamp().NanosSince1Jan2007().count(), 77);
	EXPECT_EQ(*resetPoint->GetAttribute(Names::Payload).GetString(), "Simulation Reset");
	EXPECT_EQ(resetPoint->GetInteresting(), Runtime::Point::Interesting::No);
	EXPECT_EQ(resetPoint->GetController(), controller);

	auto other = DataLinkEventPoint::NewFromEvent(controller, TestConfirmation::New(MakeFrame(Frames::FrameType::LIN)));
	EXPECT_NE(dynamic_cast<Communication::GenericDataLinkEventPoint*>(other.Point().get()), nullptr);
	EXPECT_EQ(*other->GetAttribute(Names::Payload).GetString(), "Network Event");
	EXPECT_EQ(other->GetInteresting(), Runtime::Point::Interesting::SuccessorsMayBe);

	for (auto* point : {static_cast<Runtime::Point*>(resetPoint.Point().get()), static_cast<Runtime::Point*>(other.Point().get())}) {
		EXPECT_EQ(point->GetTypeInfo(), typeid(DataLinkEventPoint));
		EXPECT_EQ(point->GetObjectLevel(), 2005u);
		EXPECT_TRUE(point->IsObjectLevel(2005));
		EXPECT_TRUE(point->IsObjectLevel(1001));
		EXPECT_FALSE(point->IsObjectLevel(2));
		auto record = point->GetAvailableAttributes().at(Names::Payload);
		EXPECT_TRUE(record.Inheritable);
		EXPECT_FALSE(record.Dynamic);
	}
}

TEST(DataLinkEventPointTest, AnEmptyEventIsRefused) {
	try {
		DataLinkEventPoint::NewFromEvent(nullptr, nullptr);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Cannot create a DataLinkEventPoint with an empty Frames::NetworkEvent");
	}
	try {
		Communication::SimResetEventPoint(nullptr, Direction::Receive, nullptr);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Cannot create a SimResetEventPoint with an empty Frames::NetworkEvent");
	}
}

TEST(FramePointTest, AFramePointOfAReceivedDataLinkPointIsItsChild) {
	auto controller = TestSupport::TestController::New();
	auto traceable = TestSupport::TestTraceable::New();
	auto dataLink = ReceivedPoint(controller, MakeFrame(Frames::FrameType::Ethernet, {1, 2}, 5000));
	auto point = FramePoint::New(Direction::Receive, Core::BytesView::Copy("\x09", 1), {dataLink.Point()}, nullptr, traceable);

	EXPECT_EQ(point->GetTypeInfo(), typeid(FramePoint));
	EXPECT_EQ(point->Level(), Runtime::PointLevel(Runtime::PointLevel::NetworkPDU, 0));
	EXPECT_EQ(point->Timestamp().NanosSince1Jan2007().count(), 5000);
	EXPECT_EQ(point->Traceable(), traceable);
	EXPECT_EQ(point->GetController(), controller);
	auto parents = point->Parents();
	ASSERT_EQ(parents.size(), 1u);
	EXPECT_EQ(parents.front(), dataLink.Point());
	EXPECT_EQ(point->GetAttribute(Names::Payload).GetBytes()->size(), 1u);

	auto alone = FramePoint::New(Direction::Transmit, {}, {}, controller, traceable);
	EXPECT_EQ(alone->Timestamp().NanosSince1Jan2007().count(), 0);
	EXPECT_EQ(ObjectOf(alone->GetAttribute(Names::Controller)), controller);
}

} // namespace
