// The PDU point base: payload, "Confirmation" of data-link points and the point defaults.

#include "Communication/PDUPoint.h"

#include "Frames/CANFrameBuilder.h"
#include "Frames/Confirmation.h"
#include "Runtime/FieldNames.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Direction = Runtime::Point::Direction;
const Core::Tag Payload = Runtime::FieldNames::Payload;
const Core::Tag Confirmation = Runtime::FieldNames::Confirmation;
const Runtime::PointLevel DataLink{Runtime::PointLevel::Primary::DataLinkPDU};

class TestDataLinkPoint : public Communication::DataLinkPDUPoint {
public:
	explicit TestDataLinkPoint(Core::BytesView payload)
	    : DataLinkPDUPoint(Direction::Receive, DataLink, nullptr, nullptr, std::move(payload)) {}
	std::shared_ptr<Frames::Frame> Frame() const override { return nullptr; }
};

class TestFramePoint : public Communication::FramePoint {
public:
	explicit TestFramePoint(Core::BytesView payload)
	    : FramePoint(Direction::Receive, DataLink, nullptr, nullptr, std::move(payload)) {}
};

std::vector<uint8_t> BytesOf(const Runtime::Value& value) {
	auto* bytes = value.GetBytes();
	return bytes ? std::vector<uint8_t>(bytes->data(), bytes->data() + bytes->size()) : std::vector<uint8_t>{};
}

TEST(PDUPointTest, PayloadTakesBytesOnly) {
	auto point = std::make_shared<TestFramePoint>(Core::BytesView::Copy("\x01\x02", 2));
	EXPECT_EQ(BytesOf(point->GetAttribute(Payload)), (std::vector<uint8_t>{1, 2}));
	EXPECT_FALSE(point->SetAttribute(Payload, Runtime::Value(Core::Numeric(int64_t{5}))));
	EXPECT_FALSE(point->SetAttribute(Payload, Runtime::Value("text")));
	EXPECT_FALSE(point->SetAttribute(Payload, Runtime::Value()));
	EXPECT_EQ(BytesOf(point->GetAttribute(Payload)), (std::vector<uint8_t>{1, 2}));

	EXPECT_TRUE(point->SetAttribute(Payload, Runtime::Value(Core::BytesView::Copy("\x07\x08\x09", 3))));
	auto view = point->GetPayload();
	EXPECT_EQ(std::vector<uint8_t>(view.data(), view.data() + view.size()), (std::vector<uint8_t>{7, 8, 9}));
	// Other tags go to the base point, which keeps none.
	EXPECT_FALSE(point->SetAttribute(Core::Tag("Other"), Runtime::Value("x")));
	EXPECT_EQ(point->GetTypeInfo(), typeid(Communication::FramePoint));

	auto records = point->GetAvailableAttributes();
	ASSERT_TRUE(records.count(Payload));
	EXPECT_TRUE(records[Payload].Inheritable);
	EXPECT_FALSE(records.count(Confirmation));
}

TEST(PDUPointTest, PointDefaults) {
	TestFramePoint point({});
	EXPECT_EQ(point.GetObjectLevel(), 1001u);
	for (uint32_t level : {0u, 1u, 1001u})
		EXPECT_TRUE(point.IsObjectLevel(level)) << level;
	EXPECT_FALSE(point.IsObjectLevel(2));
	EXPECT_EQ(point.GetInteresting(), Runtime::Point::Interesting::Yes);
	EXPECT_TRUE(BytesOf(point.GetAttribute(Payload)).empty());
}

TEST(PDUPointTest, ConfirmationIsAWeakReferenceSetLate) {
	auto point = std::make_shared<TestDataLinkPoint>(Core::BytesView{});
	auto records = point->GetAvailableAttributes();
	EXPECT_TRUE(records.count(Confirmation) && records.count(Payload));

	// Without a confirmation: an empty weak reference, not the empty value of an unknown tag.
	auto none = point->GetAttribute(Confirmation);
	ASSERT_TRUE(none.GetObject());
	EXPECT_TRUE(none.GetObject()->expired());
	EXPECT_TRUE(point->GetAttribute(Core::Tag("Unknown")).IsEmpty());

	auto frame = std::make_shared<Frames::CANFrameBuilder>();
	auto confirmation = Frames::CANConfirmation::New(frame, Frames::CANDriver::TxStatus::Transmitted);
	// The controller sets it while readers ask for it.
	std::thread reader([&] {
		for (int i = 0; i < 1000; ++i)
			point->GetAttribute(Confirmation);
	});
	point->SetConfirmation(confirmation);
	reader.join();
	EXPECT_EQ(point->GetAttribute(Confirmation).GetObject()->lock(), confirmation);
	EXPECT_EQ(point->Confirmation(), confirmation);
	EXPECT_EQ(point->GetTypeInfo(), typeid(Communication::DataLinkPDUPoint));
}

} // namespace
