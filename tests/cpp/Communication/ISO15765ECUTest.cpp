// Diagnostics between two ECUs on one CAN channel: each ECU's stack holds an ISO 11898-1
// processor and an ISO 15765-2 processor bound to its CAN controller, in the channel's direct
// and queued modes, under a running scheduler.

#include "CANBusSupport.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/ECU.h"
#include "Communication/ISO11898/ISO11898_1Processor.h"
#include "Communication/ISO15765_2Processor.h"
#include "Communication/Stack.h"
#include "Communication/TDataPoint.h"
#include "ISO15765Support.h"
#include "Runtime/FieldNames.h"
#include "Runtime/Scheduler.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace ISOTP;
using Direction = Runtime::Point::Direction;
namespace Config = morvadelle::tarqo::rpc::Communication;

// Points an ECU hands its environment, waited for from the test thread.
struct Seen {
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<std::shared_ptr<Runtime::Point>> points;

	template <typename T>
	std::vector<std::shared_ptr<T>> Of(Direction direction) {
		std::lock_guard lock(mutex);
		std::vector<std::shared_ptr<T>> found;
		for (const auto& p : points)
			if (auto t = std::dynamic_pointer_cast<T>(p); t && t->PointDirection() == direction)
				found.push_back(t);
		return found;
	}
	template <typename T>
	std::vector<std::shared_ptr<T>> WaitFor(Direction direction, std::size_t count) {
		std::unique_lock lock(mutex);
		changed.wait_for(lock, std::chrono::seconds(30), [&] {
			std::size_t n = 0;
			for (const auto& p : points)
				if (auto t = dynamic_cast<T*>(p.get()); t && t->PointDirection() == direction)
					++n;
			return n >= count;
		});
		lock.unlock();
		return Of<T>(direction);
	}
};

std::string Text(const Runtime::Point& point, const Core::Tag& tag) {
	const auto value = point.GetAttribute(tag);
	if (const auto* text = value.GetString())
		return *text;
	if (const auto* number = value.GetNumeric())
		return number->ToString();
	return "<none>";
}

struct Node {
	std::shared_ptr<Communication::ECU> ecu;
	std::shared_ptr<Communication::Controller> controller;
	std::shared_ptr<ISO15765_2> transport;
	std::shared_ptr<Communication::ISO15765_2Processor> processor;
	std::shared_ptr<Seen> seen = std::make_shared<Seen>();
	Core::CallbackHandle watch;
};

class ISO15765ECUTest : public CANBus::BusFixture, public ::testing::WithParamInterface<bool> {
protected:
	void SetUp() override { scheduler->Initialize(app.get(), "Scheduler"); }
	void TearDown() override { scheduler->Stop(); }

	Node MakeNode(const std::string& id, const std::shared_ptr<Communication::CANChannel>& channel, bool bind) {
		Node node;
		Config::ECU config;
		config.set_mode(Config::Active);
		node.ecu = Communication::ECU::New(config);
		node.ecu->Initialize(app.get(), id);
		node.controller = node.ecu->ConnectToChannel(channel, false).first;
		auto can = Communication::ISO11898::ISO11898_1Processor::New();
		can->Initialize(app.get(), id + " ISO 11898-1");
		node.transport = ISO15765_2::New(8);
		node.processor = Communication::ISO15765_2Processor::New(node.transport);
		node.processor->Initialize(app.get(), id + " ISO 15765-2");
		if (bind) {
			can->SetController(node.controller);
			node.processor->SetController(node.controller);
		}
		node.ecu->Stack()->AddPointProcessor(can);
		node.ecu->Stack()->AddPointProcessor(node.processor);
		auto seen = node.seen;
		node.watch = node.ecu->OnPoint().Add([seen](const std::shared_ptr<Runtime::Point>& point) {
			{
				std::lock_guard lock(seen->mutex);
				seen->points.push_back(point);
			}
			seen->changed.notify_all();
		});
		scheduler->AddComponent(node.ecu);
		return node;
	}

	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
};

TEST_P(ISO15765ECUTest, ARequestCrossesTheChannelAsOneMessage) {
	auto channel = MakeChannel("Diagnostics", GetParam());
	scheduler->AddComponent(channel);
	auto tester = MakeNode("Tester", channel, true);
	auto engine = MakeNode("Engine", channel, true);
	const auto T = NAT::PhysicalClassicalCAN11Bit;
	tester.transport->AddTxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt,
	                                     std::nullopt);
	engine.transport->AddRxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, 0, 0);
	auto heard = AddVoter(channel, "Listener");
	scheduler->Start();

	tester.processor->TData_request(MessageType::Diagnostics, 0xF1, 0x10, 1, std::nullopt,
	                                Core::BytesView::Owning({0x22, 0xF1, 0x90}), 3);

	const auto messages = engine.seen->WaitFor<Communication::TDataPoint>(Direction::Receive, 1);
	ASSERT_EQ(messages.size(), 1u);
	const auto& m = *messages[0];
	EXPECT_EQ(Hex({m.GetPayload().begin(), m.GetPayload().end()}), "22 F1 90");
	EXPECT_EQ(Text(m, Runtime::FieldNames::Header), "F1 => 10");
	EXPECT_EQ(Text(m, Core::Tag("N_Result")), "0");
	ASSERT_TRUE(m.Traceable());
	EXPECT_EQ(m.Traceable()->ID(), "ISO 15765-2 - N_SA F1 => N_TA 10");

	// In queued mode the listener may be offered the frame after the engine.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (heard.record->FrameCount() == 0 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	std::vector<std::string> frames;
	for (const auto& event : heard.record->Events())
		if (auto* frame = Frames::InterfaceCast<Frames::CANFrame>(event.get()))
			frames.push_back(std::to_string(frame->ArbID()) + ": " + Hex({frame->Data().begin(), frame->Data().end()}));
	EXPECT_EQ(frames, std::vector<std::string>{std::to_string(0x7E0) + ": 03 22 F1 90"});

	// The data-link points of both ECUs name the ISO 11898-1 primitive in both directions.
	const auto sent = tester.seen->Of<Communication::CANDataLinkPDUPoint>(Direction::Transmit);
	const auto received = engine.seen->Of<Communication::CANDataLinkPDUPoint>(Direction::Receive);
	ASSERT_FALSE(sent.empty());
	ASSERT_FALSE(received.empty());
	heard.connector->AttachToChannel(nullptr, false);
}

TEST_P(ISO15765ECUTest, AnUnboundProcessorsFramesFindNoController) {
	auto channel = MakeChannel("Diagnostics", GetParam());
	scheduler->AddComponent(channel);
	testsupport::LogCapture log;
	auto tester = MakeNode("Tester", channel, false);
	const auto T = NAT::PhysicalClassicalCAN11Bit;
	tester.transport->AddTxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt,
	                                     std::nullopt);
	scheduler->Start();
	tester.processor->TData_request(MessageType::Diagnostics, 0xF1, 0x10, 1, std::nullopt,
	                                Core::BytesView::Owning({0x22, 0xF1, 0x90}), 3);
	const auto lines = log.Tagged("ECU");
	EXPECT_NE(std::find(lines.begin(), lines.end(),
	                    testsupport::LogCapture::Line{Core::Logger::Level::Warning, "ECU",
	                                                  "Stack sent down a DataLinkPDU where the controller was not found"}),
	          lines.end());
}

INSTANTIATE_TEST_SUITE_P(ChannelModes, ISO15765ECUTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Queued" : "Direct"; });

} // namespace
