// The ISO 15765-2 processor and the T_Data point in a stack with the ISO 11898-1 processor: a
// request goes down as CAN frames, received frames come up as one T_Data point per message.

#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/ISO11898/ISO11898_1Processor.h"
#include "Communication/ISO15765_2Processor.h"
#include "Communication/TDataPoint.h"
#include "Frames/CANFrame.h"
#include "ISO15765Support.h"
#include "Runtime/FieldNames.h"
#include "StackSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace ISOTP;
using Communication::TDataPoint;
using Direction = Runtime::Point::Direction;

std::string Text(const Runtime::Point& point, const Core::Tag& tag) {
	const auto value = point.GetAttribute(tag);
	if (const auto* text = value.GetString())
		return *text;
	if (const auto* number = value.GetNumeric())
		return number->ToString();
	return "<none>";
}

class ISO15765ProcessorTest : public StackTest::StackFixture {
protected:
	void SetUp() override {
		stack->InitializeEnvironment(scheduler.get(), nullptr);
		stack->StartComponent(scheduler.get(), nullptr);
		can = Communication::ISO11898::ISO11898_1Processor::New();
		can->Initialize(app.get(), "ISO 11898-1");
		transport = ISO15765_2::New(8, 0xCC);
		processor = Communication::ISO15765_2Processor::New(transport);
		processor->Initialize(app.get(), "ISO 15765-2");
		stack->AddPointProcessor(can);
		stack->AddPointProcessor(processor);
		const auto T = NAT::PhysicalClassicalCAN11Bit;
		transport->AddTxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt,
		                              std::nullopt);
		transport->AddRxNormalAddress(MessageType::Diagnostics, 0x10, 0x7E0, T, 0xF1, 0x7E8, T, std::nullopt, 0, 0);
		out = Watch(*stack);
	}
	template <typename T>
	std::vector<std::shared_ptr<T>> Seen(Direction direction) const {
		std::vector<std::shared_ptr<T>> found;
		for (const auto& p : *out)
			if (auto t = std::dynamic_pointer_cast<T>(p); t && t->PointDirection() == direction)
				found.push_back(t);
		return found;
	}

	std::shared_ptr<TickScheduler> scheduler = std::make_shared<TickScheduler>();
	std::shared_ptr<Communication::ISO11898::ISO11898_1Processor> can;
	std::shared_ptr<ISO15765_2> transport;
	std::shared_ptr<Communication::ISO15765_2Processor> processor;
	std::shared_ptr<std::vector<std::shared_ptr<Runtime::Point>>> out;
};

TEST_F(ISO15765ProcessorTest, ARequestGoesDownAsCANFrames) {
	processor->TData_request(MessageType::Diagnostics, 0xF1, 0x10, 1, std::nullopt,
	                         Core::BytesView::Owning({0x22, 0xF1, 0x90}), 3);
	const auto frames = Seen<Communication::CANDataLinkPDUPoint>(Direction::Transmit);
	ASSERT_EQ(frames.size(), 1u);
	auto frame = std::dynamic_pointer_cast<Frames::CANFrame>(frames[0]->Frame());
	ASSERT_TRUE(frame);
	EXPECT_EQ(frame->ArbID(), 0x7E0u);
	EXPECT_EQ(Hex({frame->Data().begin(), frame->Data().end()}), "03 22 F1 90 CC CC CC CC");
	const auto requests = Seen<TDataPoint>(Direction::Transmit);
	ASSERT_EQ(requests.size(), 1u);
	EXPECT_FALSE(requests[0]->N_Result());
	EXPECT_EQ(Text(*requests[0], Core::Tag("N_Result")), "<none>");
}

TEST_F(ISO15765ProcessorTest, ReceivedFramesComeUpAsOneMessage) {
	auto received = [&](std::vector<uint8_t> bytes) {
		stack->SubmitPoint(Communication::CANDataLinkPDUPoint::New(Direction::Receive, nullptr, 0x7E8,
		                                                           Core::BytesView::Owning(std::move(bytes)), false,
		                                                           false));
	};
	received({0x03, 0x62, 0xF1, 0x90, 0xAA, 0xAA, 0xAA, 0xAA});
	auto messages = Seen<TDataPoint>(Direction::Receive);
	ASSERT_EQ(messages.size(), 1u);
	const auto& m = *messages[0];
	EXPECT_EQ(Hex({m.GetPayload().begin(), m.GetPayload().end()}), "62 F1 90");
	EXPECT_EQ(Text(m, Runtime::FieldNames::Header), "10 => F1");
	EXPECT_EQ(Text(m, Core::Tag("N_Result")), "0");
	EXPECT_EQ(Text(m, Core::Tag("Mtype")), "Diagnostics");
	ASSERT_TRUE(m.Traceable());
	EXPECT_EQ(m.Traceable()->ID(), "ISO 15765-2 - N_SA 10 => N_TA F1");

	// A segmented message: the flow control goes down on 0x7E0, the message comes up once.
	received({0x10, 0x0A, 0, 1, 2, 3, 4, 5});
	const auto frames = Seen<Communication::CANDataLinkPDUPoint>(Direction::Transmit);
	ASSERT_EQ(frames.size(), 1u);
	auto fc = std::dynamic_pointer_cast<Frames::CANFrame>(frames[0]->Frame());
	ASSERT_TRUE(fc);
	EXPECT_EQ(fc->ArbID(), 0x7E0u);
	EXPECT_EQ(Hex({fc->Data().begin(), fc->Data().end()}), "30 00 00 CC CC CC CC CC");
	transport->L_Data_Confirm(0x7E0, TransferStatuses::Complete, ISO15765_2::Consuming());
	received({0x21, 6, 7, 8, 9, 0xAA, 0xAA, 0xAA});
	messages = Seen<TDataPoint>(Direction::Receive);
	ASSERT_EQ(messages.size(), 2u);
	EXPECT_EQ(messages[1]->GetPayload().size(), 10u);
	EXPECT_EQ(messages[1]->Traceable(), messages[0]->Traceable()); // one NetworkPDU per address
}

TEST(TDataPointTest, AnswersItsFields) {
	using M = TDataPoint::MessageType;
	struct Case {
		M m;
		std::string text;
	};
	for (const auto& c : std::vector<Case>{{M::Diagnostics, "Diagnostics"},
	                                       {M::RemoteDiagnostics, "Remote Diagnostics"},
	                                       {M::SecureDiagnostics, "2"}}) {
		auto point = TDataPoint::New(Direction::Receive, {}, nullptr, nullptr, c.m, 0x0F1, 0x10, 1, std::nullopt,
		                             Core::BytesView::Owning({1}), 0);
		EXPECT_EQ(Text(*point, Core::Tag("Mtype")), c.text);
		EXPECT_EQ(Text(*point, Runtime::FieldNames::Header), "F1 => 10");
		EXPECT_EQ(Text(*point, Core::Tag("T_AE")), "<none>");
		EXPECT_EQ(point->GetInteresting(), Runtime::Point::Interesting::Yes);
	}
	EXPECT_THROW(Communication::ISO15765_2Processor::New(nullptr), std::runtime_error);
}

} // namespace
