// The L_Data and L_Confirm points and the ISO 11898-1 processor that makes them: received CAN
// points going up, L_Data requests going down, confirmations, and the bad values it refuses.

#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/DataLinkEventPoint.h"
#include "Communication/ISO11898/ISO11898_1Processor.h"
#include "Communication/ISO11898/LDataPoints.h"
#include "Core/Numeric.h"
#include "Core/ObjectLevels.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/Confirmation.h"
#include "Runtime/FieldNames.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using namespace Communication::ISO11898;
namespace Tags = Runtime::FieldNames;
using Direction = Runtime::Point::Direction;
using Consuming = Communication::PointProcessor::Consuming;

Core::BytesView Bytes(std::size_t n, uint8_t first = 0) {
	std::vector<uint8_t> bytes(n);
	for (std::size_t i = 0; i < n; ++i)
		bytes[i] = static_cast<uint8_t>(first + i);
	return Core::BytesView::Owning(std::move(bytes));
}

std::vector<uint8_t> Vector(const Core::BytesView& view) { return {view.begin(), view.end()}; }

std::optional<int64_t> Number(const Runtime::Point& point, const Core::Tag& tag) {
	const auto value = point.GetAttribute(tag);
	if (const auto* number = value.GetNumeric())
		return number->To<int64_t>();
	return std::nullopt;
}

// A received data-link point answering exactly the attributes it is given, so the processor's
// handling of missing and odd attributes can be seen.
class AttributePoint final : public Communication::DataLinkPDUPoint {
public:
	AttributePoint(std::map<std::string, Runtime::Value> attributes, Core::BytesView data,
	               Direction direction = Direction::Receive)
	    : DataLinkPDUPoint(direction, Runtime::PointLevel::DataLinkPDU, nullptr, nullptr, std::move(data)),
	      attributes(std::move(attributes)) {}

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		for (const auto& [name, value] : attributes)
			if (type == Core::Tag(name))
				return value;
		return DataLinkPDUPoint::GetAttribute(type);
	}
	std::shared_ptr<Frames::Frame> Frame() const override { return nullptr; }

private:
	std::map<std::string, Runtime::Value> attributes;
};

std::string Text(const Runtime::Point& point, const Core::Tag& tag) {
	const auto value = point.GetAttribute(tag);
	const auto* text = value.GetString();
	return text ? *text : "<none>";
}

Runtime::Value Int(int32_t v) { return Runtime::Value(Core::Numeric(v)); }

class ISO11898ProcessorTest : public ::testing::Test {
protected:
	void SetUp() override {
		processor = ISO11898_1Processor::New();
		pointHandle = processor->OnPoint().Add([this](Consuming point) { made.push_back(point.Point()); });
		indicationHandle = processor->L_Data_Indication.Add(
		    [this](uint32_t id, FrameFormats format, uint8_t dlc, const Core::BytesView& data) {
			    indications.push_back({id, format, dlc, Vector(data)});
		    });
		confirmHandle = processor->L_Data_Confirm.Add(
		    [this](uint32_t id, TransferStatuses status) { confirms.emplace_back(id, status); });
	}

	// The one L_Data point the processor made for a received data-link point.
	std::shared_ptr<LDataPoint> Up(std::map<std::string, Runtime::Value> attributes, std::size_t n) {
		made.clear();
		auto point = Consuming(std::make_shared<AttributePoint>(std::move(attributes), Bytes(n)));
		EXPECT_TRUE(processor->SubmitPoint(point));
		EXPECT_EQ(made.size(), 1u);
		return made.empty() ? nullptr : std::dynamic_pointer_cast<LDataPoint>(made.front());
	}

	struct Indication {
		uint32_t id;
		FrameFormats format;
		uint8_t dlc;
		std::vector<uint8_t> data;
	};

	std::shared_ptr<ISO11898_1Processor> processor;
	std::vector<std::shared_ptr<Runtime::Point>> made;
	std::vector<Indication> indications;
	std::vector<std::pair<uint32_t, TransferStatuses>> confirms;
	Core::CallbackHandle pointHandle, indicationHandle, confirmHandle;
};

TEST(LDataPointTest, AnswersItsFieldsInBothDirections) {
	for (auto direction : {Direction::Receive, Direction::Transmit}) {
		auto point = LDataPoint::New(direction, {}, nullptr, 0x18DAF110, FrameFormats::FDExtended, 15, Bytes(3, 0x22));
		EXPECT_EQ(Text(*point, Tags::ShortName), "ISO11898-1 L_Data.Indication");
		EXPECT_EQ(Number(*point, Tags::ArbID), 0x18DAF110);
		EXPECT_EQ(Number(*point, Tags::DLC), 15); // stored unchanged, whatever the data length
		EXPECT_EQ(Number(*point, Tags::IsCANFD), 1);
		EXPECT_EQ(Number(*point, Tags::IsExtended), 1);
		EXPECT_EQ(Number(*point, Tags::IsRemote), 0);
		EXPECT_EQ(Number(*point, Tags::WireType), 2);
		EXPECT_EQ(Vector(point->GetPayload()), (std::vector<uint8_t>{0x22, 0x23, 0x24}));
		EXPECT_EQ(point->GetInteresting(), Runtime::Point::Interesting::SuccessorsMayBe);
		EXPECT_EQ(point->Level().primary, Runtime::PointLevel::NetworkPDU);
	}
	auto odd = LDataPoint::New(Direction::Receive, {}, nullptr, 1, static_cast<FrameFormats>(5), 0, Bytes(0));
	EXPECT_EQ(Number(*odd, Tags::IsCANFD), 0);
	EXPECT_EQ(Number(*odd, Tags::IsExtended), 0);

	auto confirm = LConfirmPoint::New(Direction::Receive, {}, nullptr, 0x7E0, TransferStatuses::Aborted);
	EXPECT_EQ(Text(*confirm, Tags::ShortName), "ISO11898-1 L_Data.Confirm");
	EXPECT_EQ(Number(*confirm, Tags::ArbID), 0x7E0);
	EXPECT_FALSE(Number(*confirm, Tags::WireType));
	EXPECT_FALSE(Number(*confirm, Tags::IsRemote));
	EXPECT_EQ(confirm->GetObjectLevel(), Core::ObjectLevel::CommunicationLConfirmPoint);
	EXPECT_TRUE(confirm->IsObjectLevel(Core::ObjectLevel::RuntimePoint));
	EXPECT_EQ(confirm->GetInteresting(), Runtime::Point::Interesting::SuccessorsMayBe);
}

TEST_F(ISO11898ProcessorTest, ReceivedFramesBecomeIndicationsSharingTheirBytes) {
	auto frame = std::make_shared<Frames::CANFrameBuilder>();
	frame->ArbIDSet(0x7E8, 0xFFFFFFFF);
	frame->DataSet(Bytes(8, 0x10));
	frame->DLCAutosetFromDataSizeAndCANFDFlag();
	auto received = Consuming(Communication::CANDataLinkPDUPoint::New(Direction::Receive, nullptr, frame));
	ASSERT_TRUE(processor->SubmitPoint(received));
	ASSERT_EQ(made.size(), 1u);
	auto up = std::dynamic_pointer_cast<LDataPoint>(made.front());
	ASSERT_TRUE(up);
	EXPECT_EQ(up->PointDirection(), Direction::Receive);
	EXPECT_EQ(up->Identifier(), 0x7E8u);
	EXPECT_EQ(up->Format(), FrameFormats::ClassicalBase);
	EXPECT_EQ(up->DLC(), 8);
	EXPECT_EQ(up->GetPayload().data(), frame->Data().data()); // not copied
	EXPECT_TRUE(indications.empty()); // raised when the stack hands the L_Data point back

	ASSERT_TRUE(processor->SubmitPoint(Consuming(up)));
	ASSERT_EQ(indications.size(), 1u);
	EXPECT_EQ(indications[0].id, 0x7E8u);
	EXPECT_EQ(indications[0].dlc, 8);
	EXPECT_EQ(indications[0].data, Vector(Bytes(8, 0x10)));
}

TEST_F(ISO11898ProcessorTest, TheCodeOfAFrameWithoutDLCComesFromItsLength) {
	struct Case {
		bool fd;
		std::size_t n;
		int dlc; // -1: "Invalid CAN Data Length " + n
	};
	for (const auto& c : std::vector<Case>{{true, 12, 9},   {true, 13, 10},  {true, 48, 14}, {true, 49, 15},
	                                       {true, 64, 15},  {true, 65, -1},  {false, 0, 0},  {false, 8, 8},
	                                       {false, 9, -1},  {true, 8, 8}}) {
		SCOPED_TRACE(testing::Message() << "fd " << c.fd << " n " << c.n);
		std::map<std::string, Runtime::Value> attributes{{"WireType", Int(2)}, {"ArbID", Int(0x123)}};
		if (c.fd)
			attributes.emplace("IsCANFD", Int(1));
		if (c.dlc < 0) {
			auto point = Consuming(std::make_shared<AttributePoint>(attributes, Bytes(c.n)));
			made.clear();
			try {
				processor->SubmitPoint(point);
				ADD_FAILURE() << "no error";
			} catch (const std::runtime_error& e) {
				EXPECT_EQ(std::string(e.what()), "Invalid CAN Data Length " + std::to_string(c.n));
			}
			EXPECT_TRUE(made.empty());
			continue;
		}
		auto up = Up(attributes, c.n);
		ASSERT_TRUE(up);
		EXPECT_EQ(up->DLC(), c.dlc);
		EXPECT_EQ(up->Format(), c.fd ? FrameFormats::FDBase : FrameFormats::ClassicalBase);
		EXPECT_EQ(up->GetPayload().size(), c.n);
	}
	// A given code is passed on unchanged; both flags give FDExtended.
	auto up = Up({{"WireType", Int(2)}, {"ArbID", Int(0x123)}, {"DLC", Int(15)}, {"IsExtended", Int(1)},
	              {"IsCANFD", Int(1)}},
	             8);
	ASSERT_TRUE(up);
	EXPECT_EQ(up->DLC(), 15);
	EXPECT_EQ(up->Format(), FrameFormats::FDExtended);
}

TEST_F(ISO11898ProcessorTest, PointsThatDoNotFitAreRefused) {
	const std::vector<std::map<std::string, Runtime::Value>> refused{
	    {{"WireType", Int(1)}, {"ArbID", Int(0x123)}},
	    {{"WireType", Int(2)}},
	    {{"WireType", Int(2)}, {"ArbID", Runtime::Value("x")}},
	};
	for (const auto& attributes : refused)
		EXPECT_FALSE(processor->SubmitPoint(Consuming(std::make_shared<AttributePoint>(attributes, Bytes(1)))));
	EXPECT_FALSE(processor->SubmitPoint(Consuming(std::make_shared<AttributePoint>(
	    std::map<std::string, Runtime::Value>{{"WireType", Int(2)}, {"ArbID", Int(1)}}, Bytes(1), Direction::Transmit))));
	EXPECT_FALSE(processor->SubmitPoint(
	    Consuming(LConfirmPoint::New(Direction::Receive, {}, nullptr, 1, TransferStatuses::Complete))));
	EXPECT_TRUE(made.empty());
	EXPECT_THROW(processor->SubmitPoint(Consuming(std::make_shared<AttributePoint>(
	                 std::map<std::string, Runtime::Value>{{"WireType", Int(2)}, {"ArbID", Int(-1)}}, Bytes(1)))),
	             Core::Numeric::NarrowingCastException);
}

TEST_F(ISO11898ProcessorTest, RequestsGoDownAsCANFrames) {
	processor->L_Data_Request(0x7E0, FrameFormats::FDBase, 9, Bytes(12, 1));
	ASSERT_EQ(made.size(), 1u);
	auto request = std::dynamic_pointer_cast<LDataPoint>(made.front());
	ASSERT_TRUE(request);
	EXPECT_EQ(request->PointDirection(), Direction::Transmit);
	EXPECT_FALSE(request->GetController());
	EXPECT_TRUE(indications.empty());
	EXPECT_TRUE(confirms.empty());

	made.clear();
	ASSERT_TRUE(processor->SubmitPoint(Consuming(request)));
	ASSERT_EQ(made.size(), 1u);
	auto down = std::dynamic_pointer_cast<Communication::CANDataLinkPDUPoint>(made.front());
	ASSERT_TRUE(down);
	EXPECT_EQ(down->PointDirection(), Direction::Transmit);
	auto frame = std::dynamic_pointer_cast<Frames::CANFrame>(down->Frame());
	ASSERT_TRUE(frame);
	EXPECT_EQ(frame->ArbID(), 0x7E0u);
	EXPECT_EQ(frame->DLC(), 9);
	EXPECT_TRUE(frame->IsCANFD());
	EXPECT_FALSE(frame->IsExtended());
	EXPECT_EQ(Vector(frame->Data()), Vector(Bytes(12, 1)));
}

TEST_F(ISO11898ProcessorTest, ConfirmationsGoUpAndAreRaised) {
	auto frame = std::make_shared<Frames::CANFrameBuilder>();
	frame->ArbIDSet(0x7E0, 0xFFFFFFFF);
	using TxStatus = Frames::CANDriver::TxStatus;
	for (auto [status, expected] : std::vector<std::pair<TxStatus, TransferStatuses>>{
	         {TxStatus::Transmitted, TransferStatuses::Complete},
	         {TxStatus::Aborted, TransferStatuses::Aborted},
	         {TxStatus::ArbitrationLost, TransferStatuses::Aborted}}) {
		made.clear();
		confirms.clear();
		auto event = Communication::DataLinkEventPoint::NewFromEvent(nullptr, Frames::CANConfirmation::New(frame, status));
		ASSERT_TRUE(processor->SubmitPoint(Consuming(event)));
		ASSERT_EQ(made.size(), 1u);
		auto confirm = std::dynamic_pointer_cast<LConfirmPoint>(made.front());
		ASSERT_TRUE(confirm);
		EXPECT_EQ(confirm->Identifier(), 0x7E0u);
		EXPECT_EQ(confirm->TransferStatus(), expected);
		EXPECT_EQ(confirms, (std::vector<std::pair<uint32_t, TransferStatuses>>{{0x7E0, expected}}));
	}
	auto empty = Communication::DataLinkEventPoint::NewFromEvent(
	    nullptr, Frames::CANConfirmation::New(nullptr, TxStatus::Transmitted));
	EXPECT_FALSE(processor->SubmitPoint(Consuming(empty)));
}

} // namespace
