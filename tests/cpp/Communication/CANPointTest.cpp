// The CAN points: the data-link point of a CAN frame (from a frame, from fields, below upstream
// points), the point of a topology CAN frame and the point of a controller's error counts.

#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/CANErrorCountsPoint.h"
#include "Communication/CANFramePoint.h"
#include "Communication/DataLinkEventPoint.h"
#include "Core/Numeric.h"
#include "Frames/CANErrorCountsEvent.h"
#include "Frames/CANFrameBuilder.h"
#include "Runtime/FieldNames.h"
#include "support/TestController.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Communication::CANDataLinkPDUPoint;
using Communication::CANFramePoint;
using Direction = Runtime::Point::Direction;
namespace Names = Runtime::FieldNames;

// A PDU point that answers the attributes it is given.
class AttributePoint final : public Communication::PDUPoint {
public:
	AttributePoint(Direction direction, std::map<std::string, Runtime::Value> values, Core::BytesView payload = {})
	    : PDUPoint(direction, Runtime::PointLevel::NetworkPDU, nullptr, nullptr, std::move(payload)) {
		for (auto& [name, value] : values)
			attributes.emplace(Core::Tag(name), value);
	}
	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (auto it = attributes.find(type); it != attributes.end())
			return it->second;
		return PDUPoint::GetAttribute(type);
	}
	void GetAvailableAttributes(AttributeMap& out) const override {
		PDUPoint::GetAvailableAttributes(out);
		for (auto& [tag, value] : attributes)
			out[tag] = AttributeRecord::MakeBuiltIn(true);
	}
	using PDUPoint::GetAvailableAttributes;

private:
	std::unordered_map<Core::Tag, Runtime::Value> attributes;
};

Core::BytesView Bytes(std::vector<uint8_t> data) { return Core::BytesView::Owning(std::move(data)); }

template <typename T>
T Get(const Runtime::Point& point, const Core::Tag& tag) {
	auto value = point.GetAttribute(tag);
	EXPECT_TRUE(value.GetNumeric()) << "no number";
	return value.GetNumeric() ? std::get<T>(*value.GetNumeric()) : T{};
}

std::string Text(const Runtime::Point& point, const Core::Tag& tag) {
	auto value = point.GetAttribute(tag);
	auto* text = value.GetString();
	return text ? *text : "<none>";
}

template <typename F>
std::string ErrorOf(F&& f) {
	try {
		f();
	} catch (const std::exception& e) {
		return e.what();
	}
	return "<no error>";
}

TEST(CANDataLinkPDUPoint, FromFieldsAnswersTheFrameAttributesWithTheirKinds) {
	auto controller = TestSupport::TestController::New();
	auto point = CANDataLinkPDUPoint::New(Direction::Receive, controller, 0x123, Bytes({0x11, 0x22, 0x33}), false, false);
	EXPECT_EQ(point->GetTypeInfo(), typeid(CANDataLinkPDUPoint));
	EXPECT_EQ(Get<uint32_t>(*point, Names::ArbID), 291u);
	EXPECT_EQ(Text(*point, Names::Header), "123");
	EXPECT_EQ(Get<uint8_t>(*point, Names::DLC), 3);
	EXPECT_EQ(Get<int32_t>(*point, Names::IsExtended), 0);
	EXPECT_EQ(Get<int32_t>(*point, Names::IsRemote), 0);
	EXPECT_EQ(Get<int32_t>(*point, Names::WireType), 2);
	auto frame = point->Frame();
	ASSERT_TRUE(frame);
	EXPECT_EQ(point->Frame(), frame);
	auto payload = point->GetPayload();
	EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.end()), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
	Runtime::Point::AttributeMap records;
	point->GetAvailableAttributes(records);
	ASSERT_TRUE(records.contains(Names::Header));
	EXPECT_EQ(records[Names::Header].AliasTo, Names::ArbID);
	EXPECT_EQ(records[Names::Header].RenderingHint, Core::Numeric::RenderingHint::HexUppercase);
	EXPECT_TRUE(point->GetAttribute(Names::Confirmation).GetObject());

	auto extended = CANDataLinkPDUPoint::New(Direction::Receive, controller, 0x800, Bytes({}), false, false);
	EXPECT_EQ(Get<int32_t>(*extended, Names::IsExtended), 1);
	EXPECT_EQ(Text(*extended, Names::Header), "800");
	auto zero = CANDataLinkPDUPoint::New(Direction::Receive, controller, 0, Bytes({}), false, false);
	EXPECT_EQ(Text(*zero, Names::Header), "0");
}

TEST(CANDataLinkPDUPoint, TheDLCOfNineBytesNeedsCANFD) {
	auto nine = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
	EXPECT_EQ(ErrorOf([&] { CANDataLinkPDUPoint::New(Direction::Receive, nullptr, 0x1, nine, false, false); }),
	          "Invalid CAN Data Length 9");
	auto fd = CANDataLinkPDUPoint::New(Direction::Receive, nullptr, 0x1, nine, true, false);
	EXPECT_EQ(Get<uint8_t>(*fd, Names::DLC), 9);
	auto explicitDLC = CANDataLinkPDUPoint::New(Direction::Receive, nullptr, 0x1, Bytes({1, 2, 3}), false, false,
	                                            std::nullopt, uint8_t{15});
	EXPECT_EQ(Get<uint8_t>(*explicitDLC, Names::DLC), 15);
}

TEST(CANDataLinkPDUPoint, BelowUpstreamPointsItBuildsOneFrameOnceForAllThreads) {
	std::vector<uint8_t> data(64, 0x5A);
	auto upstream = std::make_shared<AttributePoint>(
	    Direction::Transmit,
	    std::map<std::string, Runtime::Value>{{"ArbID", Runtime::Value(Core::Numeric(uint32_t{0x18DAF110}))},
	                                          {"IsCANFD", Runtime::Value(Core::Numeric(int32_t{1}))},
	                                          {"DLC", Runtime::Value(Core::Numeric(uint8_t{15}))}},
	    Bytes(data));
	auto point = CANDataLinkPDUPoint::New(Direction::Transmit, nullptr, {upstream});
	EXPECT_EQ(Get<uint32_t>(*point, Names::ArbID), 0x18DAF110u); // inherited while frameless
	std::vector<std::shared_ptr<Frames::Frame>> seen(8);
	std::vector<std::thread> threads;
	for (std::size_t i = 0; i < seen.size(); ++i)
		threads.emplace_back([&, i] { seen[i] = point->Frame(); });
	for (auto& t : threads)
		t.join();
	for (auto& f : seen)
		EXPECT_EQ(f, seen[0]);
	auto frame = std::dynamic_pointer_cast<Frames::CANFrame>(seen[0]);
	ASSERT_TRUE(frame);
	EXPECT_TRUE(frame->IsCANFD());
	EXPECT_TRUE(frame->BaudrateSwitch());
	EXPECT_TRUE(frame->IsExtended());
	EXPECT_EQ(frame->DLC(), 15);
	EXPECT_EQ(frame->Data().size(), 64u);
	EXPECT_EQ(Get<int32_t>(*point, Names::BaudrateSwitch), 1); // now from the frame
}

TEST(CANDataLinkPDUPoint, InheritedIdentifiersAreNarrowedWithACheck) {
	struct Case {
		Runtime::Value arbID;
		std::string error; // empty: builds identifier 256
	};
	const Case cases[] = {
	    {Runtime::Value(Core::Numeric(256.5)), "Narrowing cast of double to unsigned int"},
	    {Runtime::Value(Core::Numeric(int32_t{-1})), "Narrowing cast of int to unsigned int"},
	    {Runtime::Value(Core::Numeric(256.0)), ""},
	};
	for (const auto& c : cases) {
		auto upstream = std::make_shared<AttributePoint>(
		    Direction::Transmit, std::map<std::string, Runtime::Value>{{"ArbID", c.arbID}}, Bytes({1}));
		auto point = CANDataLinkPDUPoint::New(Direction::Transmit, nullptr, {upstream});
		if (c.error.empty()) {
			auto frame = std::dynamic_pointer_cast<Frames::CANFrame>(point->Frame());
			ASSERT_TRUE(frame);
			EXPECT_EQ(frame->ArbID(), 256u);
		} else {
			EXPECT_EQ(ErrorOf([&] { point->Frame(); }), c.error);
		}
	}
	auto none = CANDataLinkPDUPoint::New(
	    Direction::Transmit, nullptr,
	    {std::make_shared<AttributePoint>(Direction::Transmit, std::map<std::string, Runtime::Value>{}, Bytes({1}))});
	EXPECT_EQ(none->Frame(), nullptr);
	Runtime::Point::AttributeMap records;
	none->GetAvailableAttributes(records);
	EXPECT_FALSE(records.contains(Names::Header));
	EXPECT_TRUE(records.contains(Names::WireType));
}

TEST(CANDataLinkPDUPoint, UpstreamPayloadsMustBeOne) {
	auto with = [](std::vector<uint8_t> bytes) {
		return std::make_shared<AttributePoint>(Direction::Transmit, std::map<std::string, Runtime::Value>{},
		                                        Bytes(std::move(bytes)));
	};
	EXPECT_EQ(ErrorOf([&] { CANDataLinkPDUPoint::New(Direction::Transmit, nullptr, {with({1}), with({2})}); }),
	          "Got more than one payload from the given upstream points");
	EXPECT_EQ(ErrorOf([&] { CANDataLinkPDUPoint::New(Direction::Transmit, nullptr, std::vector<std::shared_ptr<Runtime::Point>>{}); }),
	          "Couldn't get a payload for the CANDataLinkPDUPoint from the given upstream points");
}

TEST(CANFramePoint, OwnFieldsFirstThenTheUpstreamPoints) {
	auto b = CANFramePoint::New(Direction::Transmit, nullptr, 0x7FF, Bytes(std::vector<uint8_t>(20)), true, true);
	EXPECT_EQ(b->GetTypeInfo(), typeid(Communication::FramePoint));
	EXPECT_EQ(Get<int32_t>(*b, Names::IsExtended), 0);
	EXPECT_EQ(Get<uint8_t>(*b, Names::DLC), 11);
	EXPECT_EQ(Text(*b, Names::Header), "7FF");
	EXPECT_EQ(b->Timestamp(), Runtime::Timestamp());
	EXPECT_EQ(ErrorOf([] {
		          CANFramePoint::New(Direction::Transmit, nullptr, 1, Bytes(std::vector<uint8_t>(65)), true, false);
	          }),
	          "Invalid CAN Data Length 65");

	auto dataLink = CANDataLinkPDUPoint::New(Direction::Receive, nullptr, 0x1A0, Bytes({1, 2}), false, false);
	std::shared_ptr<Runtime::Point> below = dataLink.Point();
	auto a = CANFramePoint::New(Direction::Receive, {below}, nullptr, nullptr, Bytes({1, 2}));
	EXPECT_EQ(Get<uint32_t>(*a, Names::ArbID), 416u);
	Runtime::Point::AttributeMap records;
	a->GetAvailableAttributes(records);
	ASSERT_TRUE(records.contains(Names::Header));
	EXPECT_EQ(records[Names::Header].AliasTo, Names::ArbID);

	EXPECT_EQ(ErrorOf([] { CANFramePoint::New(Direction::Receive, {}, nullptr, nullptr, Bytes({})); }),
	          "Can't create CANFramePoint with no direct or inherited upstream ArbID");
	auto fractional = std::make_shared<AttributePoint>(
	    Direction::Receive, std::map<std::string, Runtime::Value>{{"ArbID", Runtime::Value(Core::Numeric(256.5))}});
	EXPECT_EQ(ErrorOf([&] { CANFramePoint::New(Direction::Receive, {fractional}, nullptr, nullptr, Bytes({})); }),
	          "Narrowing cast of double to unsigned int");
}

TEST(CANErrorCountsPoint, PayloadStatesTheErrorStateAndBothCounters) {
	struct Case {
		uint8_t tec, rec;
		bool busOff;
		const char* text;
	};
	const Case cases[] = {
	    {100, 5, false, "Error Active (Warning) | REC: 5 | TEC: 100"},
	    {200, 5, false, "Error Passive | REC: 5 | TEC: 200"},
	    {255, 5, true, "Bus Off | REC: 5 | TEC: 255"},
	    {95, 95, false, "Error Active | REC: 95 | TEC: 95"},
	    {0, 96, false, "Error Active (Warning) | REC: 96 | TEC: 0"},
	    {127, 0, false, "Error Active (Warning) | REC: 0 | TEC: 127"},
	    {0, 128, false, "Error Passive | REC: 128 | TEC: 0"},
	    {0, 0, true, "Bus Off | REC: 0 | TEC: 0"},
	};
	for (const auto& c : cases) {
		auto event = Frames::CANErrorCountsEvent::New(Runtime::Timestamp(std::chrono::nanoseconds(42)), nullptr, nullptr,
		                                              c.tec, c.rec, c.busOff);
		auto point = Communication::DataLinkEventPoint::NewFromEvent(nullptr, event);
		EXPECT_EQ(Text(*point, Names::Payload), c.text);
		EXPECT_EQ(Get<uint8_t>(*point, Names::TEC), c.tec);
		EXPECT_EQ(Get<uint8_t>(*point, Names::REC), c.rec);
		EXPECT_EQ(point->Timestamp().NanosSince1Jan2007().count(), 42);
		EXPECT_FALSE(point->GetAttribute(Names::WireType).GetNumeric());
	}
	EXPECT_EQ(ErrorOf([] { Communication::CANErrorCountsPoint::New(nullptr, nullptr); }),
	          "Can't create a CANErrorCountsPoint with an empty CANErrorCountsEvent");
}

} // namespace
