// Part 24.101 (frame model), 24.102 (confirmations), 24.103 (bus events) and the driver and
// source declarations of Parts 0.24/0.25.
#include <gtest/gtest.h>

#include "Frames/BusEventsImpl.h"
#include "Frames/CANFrame.h"
#include "Frames/Confirmation.h"
#include "Frames/EthernetFrame.h"
#include "Frames/FlexRayFrame.h"
#include "Frames/FrameType.h"
#include "Frames/FramesTestSupport.h"

#include <sstream>
#include <thread>
#include <vector>

namespace {

using Frames::FrameType;
using Runtime::ProcessingFlags;
using namespace std::chrono_literals;

std::shared_ptr<Frames::EthernetFrame> EthernetFrameWith(std::vector<uint8_t> bytes, int64_t ns = 5) {
	auto source = std::make_shared<FramesTest::TestSourceIdentifier>("src");
	auto network = std::make_shared<FramesTest::TestNetworkIdentifier>(source, FrameType::Ethernet, "Ethernet");
	return Frames::EthernetFrame::New(Core::BytesView::Owning(std::move(bytes)), Runtime::Timestamp(std::chrono::nanoseconds(ns)),
	                                  source, network, 77);
}

TEST(FrameType, TypeToStringNamesEveryValue) {
	for (uint16_t raw : {0, 1, 7, 8, 14, 100, 65534})
		EXPECT_STREQ(FrameType::TypeToString(static_cast<FrameType::Enum>(raw)), "Undefined") << raw;
	EXPECT_STREQ(FrameType::TypeToString(FrameType::Unknown), "Unknown");
	EXPECT_STREQ(FrameType::TypeToString(static_cast<FrameType::Enum>(65535)), "Unknown");
	EXPECT_STREQ(FrameType::TypeToString(FrameType::ISO9141), "ISO 9141-2");
	EXPECT_EQ(std::string(FrameType::TypeToString(FrameType::I2C)), std::string("\x49\xC2\xB2\x43"));
	EXPECT_EQ(std::string(FrameType::TypeToString(FrameType::A2B)), std::string("A\xC2\xB2" "B"));
	const std::pair<FrameType::Enum, const char*> named[] = {{FrameType::CAN, "CAN"},     {FrameType::LIN, "LIN"},
	                                                          {FrameType::FlexRay, "FlexRay"}, {FrameType::MOST, "MOST"},
	                                                          {FrameType::Ethernet, "Ethernet"}, {FrameType::SPI, "SPI"},
	                                                          {FrameType::MDIO, "MDIO"}};
	for (auto [e, text] : named)
		EXPECT_STREQ(FrameType::TypeToString(e), text);
	EXPECT_EQ(static_cast<uint16_t>(FrameType::Unknown), 65535);
}

TEST(FrameType, ValueObject) {
	FrameType unknown;
	EXPECT_EQ(unknown.GetEnum(), FrameType::Unknown);
	std::ostringstream text;
	text << unknown;
	EXPECT_EQ(text.str(), "Unknown");
	FrameType seven(uint16_t{7});
	EXPECT_EQ(static_cast<uint16_t>(seven.GetEnum()), 7);
	EXPECT_STREQ(seven.ToString(), "Undefined");
	FrameType can(FrameType::CAN);
	EXPECT_TRUE(can == FrameType::CAN);
	EXPECT_FALSE(can == FrameType::LIN);
	FrameType copy(can);
	EXPECT_EQ(copy, can);
	EXPECT_EQ(copy.assign(FrameType::LIN).GetEnum(), FrameType::LIN);
	EXPECT_EQ(can.GetTypeInfo(), typeid(FrameType));
}

TEST(NetworkEvent, ProcessingFlagsAreOneReadModifyWrite) {
	auto frame = EthernetFrameWith({1, 2, 3});
	EXPECT_EQ(frame->GetProcessingFlags(), ProcessingFlags::NONE);
	EXPECT_EQ(frame->SetProcessingFlags(ProcessingFlags::Export), ProcessingFlags::NONE);
	EXPECT_EQ(frame->SetProcessingFlags(static_cast<ProcessingFlags>(2), static_cast<ProcessingFlags>(3)), ProcessingFlags::Export);
	EXPECT_EQ(frame->GetProcessingFlags(), static_cast<ProcessingFlags>(2));
	frame->SetProcessingFlags(ProcessingFlags::NONE, static_cast<ProcessingFlags>(0xFF));
	frame->SetProcessingFlags(static_cast<ProcessingFlags>(4), static_cast<ProcessingFlags>(4));
	EXPECT_EQ(frame->GetProcessingFlags(), static_cast<ProcessingFlags>(4));
	EXPECT_EQ(frame->SetProcessingFlags(ProcessingFlags::NONE), static_cast<ProcessingFlags>(4));
	EXPECT_EQ(frame->GetProcessingFlags(), static_cast<ProcessingFlags>(4));
}

// Eight threads toggle their own bit on one frame while four stamp and read the timestamp and
// Arbitrary: no bit is lost (and, under ThreadSanitizer, no race is reported).
TEST(NetworkEvent, SharedEventSurvivesConcurrentWriters) {
	auto frame = EthernetFrameWith({1, 2, 3});
	constexpr int toggles = 100000;
	std::atomic<bool> go{false};
	std::vector<std::thread> threads;
	for (int bit = 0; bit < 8; ++bit)
		threads.emplace_back([&, bit] {
			while (!go.load())
				std::this_thread::yield();
			const auto flag = static_cast<ProcessingFlags>(1u << bit);
			for (int i = 0; i < toggles; ++i) {
				auto before = frame->SetProcessingFlags(flag);
				ASSERT_EQ(static_cast<uint8_t>(before) & (1u << bit), 0u);
				before = frame->SetProcessingFlags(ProcessingFlags::NONE, flag);
				ASSERT_NE(static_cast<uint8_t>(before) & (1u << bit), 0u);
			}
			frame->SetProcessingFlags(bit % 2 ? flag : ProcessingFlags::NONE);
		});
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&, t] {
			while (!go.load())
				std::this_thread::yield();
			for (int i = 0; i < toggles; ++i) {
				frame->SetTimestamp(Runtime::Timestamp(std::chrono::nanoseconds(i)));
				frame->SetArbitrary(static_cast<uint16_t>(i + t));
				(void)frame->Timestamp();
				(void)frame->Arbitrary();
			}
		});
	go = true;
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(static_cast<uint8_t>(frame->GetProcessingFlags()), 0xAA);
}

TEST(BasicEthernetFrame, NewAndClone) {
	auto frame = EthernetFrameWith({0xff, 1, 2}, 123);
	frame->SetProcessingFlags(ProcessingFlags::Export);
	auto clone = std::dynamic_pointer_cast<Frames::EthernetFrame>(frame->Clone());
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->GetProcessingFlags(), ProcessingFlags::NONE);
	EXPECT_EQ(clone->Timestamp(), frame->Timestamp());
	EXPECT_EQ(clone->GetSource(), frame->GetSource());
	EXPECT_EQ(clone->GetNetwork(), frame->GetNetwork());
	EXPECT_EQ(clone->Arbitrary(), 77);
	EXPECT_EQ(clone->Data().data(), frame->Data().data());
	EXPECT_EQ(clone->GetTypeInfo(), typeid(Frames::EthernetFrame));
	EXPECT_EQ(frame->GetType(), FrameType::Ethernet);
	EXPECT_TRUE(frame->CountsAsTraffic());
	EXPECT_FALSE(frame->IsPreemptionEnabled() || frame->IsFCSAvailable() || frame->IsFrameTooShort() || frame->IsNoPadding());
	EXPECT_EQ(frame->PreemptionFlags(), 0);
	frame->SetArbitrary(65535);
	EXPECT_EQ(frame->Arbitrary(), 65535);
	EXPECT_EQ(clone->Arbitrary(), 77);

	auto empty = Frames::EthernetFrame::New({}, Runtime::Timestamp(), nullptr, nullptr, 0);
	EXPECT_TRUE(empty->Data().empty());
	EXPECT_EQ(empty->GetSource(), nullptr);
	EXPECT_EQ(empty->GetNetwork(), nullptr);
}

TEST(NetworkEvent, InterfaceCastChecksWithoutRTTI) {
	std::shared_ptr<Frames::NetworkEvent> frame = EthernetFrameWith({1});
	EXPECT_TRUE(Frames::InterfaceCast<Frames::Frame>(frame));
	EXPECT_TRUE(Frames::InterfaceCast<Frames::EthernetFrame>(frame));
	EXPECT_FALSE(Frames::InterfaceCast<Frames::CANFrame>(frame));
	EXPECT_FALSE(Frames::InterfaceCast<Frames::Confirmation>(frame));
	EXPECT_FALSE(Frames::InterfaceCast<Frames::Frame>(std::shared_ptr<Frames::NetworkEvent>()));
	std::shared_ptr<Frames::NetworkEvent> reset = Frames::SimResetEvent::New({}, nullptr, nullptr);
	EXPECT_FALSE(Frames::InterfaceCast<Frames::Frame>(reset));
	EXPECT_TRUE(Frames::InterfaceCast<Frames::SimResetEvent>(reset));
	const Frames::NetworkEvent* raw = reset.get();
	EXPECT_EQ(Frames::InterfaceCast<Frames::SimResetEvent>(raw), reset.get());
}

TEST(Confirmation, CarriesTheSubmittedFrame) {
	auto frame = EthernetFrameWith({1, 2});
	auto ok = Frames::EthernetConfirmation::New(frame, Frames::EthernetDriver::TxStatus::Transmitted);
	auto dropped = Frames::EthernetConfirmation::New(frame, Frames::EthernetDriver::TxStatus::Dropped);
	EXPECT_FALSE(ok->IsError());
	EXPECT_TRUE(dropped->IsError());
	EXPECT_EQ(ok->Frame(), frame);
	EXPECT_EQ(ok->EthernetFrame(), frame);
	EXPECT_EQ(ok->GetSource(), frame->GetSource());
	EXPECT_EQ(ok->GetNetwork(), frame->GetNetwork());
	EXPECT_FALSE(ok->CountsAsTraffic());
	EXPECT_EQ(ok->Timestamp(), Runtime::Timestamp());
	EXPECT_EQ(ok->GetTypeInfo(), typeid(Frames::EthernetConfirmation));
	EXPECT_EQ(ok->Status(), Frames::EthernetDriver::TxStatus::Transmitted);

	ok->SetTimestamp(Runtime::Timestamp(9ns));
	ok->SetProcessingFlags(ProcessingFlags::Export);
	auto clone = std::dynamic_pointer_cast<Frames::EthernetConfirmation>(ok->Clone());
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->Frame(), frame);
	EXPECT_EQ(clone->Timestamp(), Runtime::Timestamp(9ns));
	EXPECT_EQ(clone->GetProcessingFlags(), ProcessingFlags::NONE);
	EXPECT_EQ(clone->Status(), ok->Status());

	using Tx = Frames::CANDriver::TxStatus;
	EXPECT_FALSE(Frames::CANConfirmation::New(nullptr, Tx::Transmitted)->IsError());
	EXPECT_TRUE(Frames::CANConfirmation::New(nullptr, Tx::Aborted)->IsError());
	EXPECT_TRUE(Frames::CANConfirmation::New(nullptr, Tx::ArbitrationLost)->IsError());
	auto empty = Frames::CANConfirmation::New(nullptr, static_cast<Tx>(42));
	EXPECT_EQ(static_cast<int>(empty->Status()), 42);
	EXPECT_EQ(empty->Frame(), nullptr);
	EXPECT_EQ(empty->GetSource(), nullptr);
	EXPECT_EQ(empty->GetNetwork(), nullptr);
	EXPECT_EQ(empty->GetTypeInfo(), typeid(Frames::CANConfirmation));
	EXPECT_TRUE(Frames::InterfaceCast<Frames::CANConfirmation>(std::shared_ptr<Frames::NetworkEvent>(empty)));
	EXPECT_TRUE(Frames::InterfaceCast<Frames::Confirmation>(std::shared_ptr<Frames::NetworkEvent>(empty)));
	EXPECT_TRUE(std::dynamic_pointer_cast<Frames::CANConfirmation>(empty->Clone()));
}

TEST(CANErrorCounts, ControllerStateAndWarning) {
	using S = Frames::CANControllerState;
	EXPECT_EQ(Frames::CANControllerStateFromErrorCounts(127, 127, false), S::ErrorActive);
	EXPECT_EQ(Frames::CANControllerStateFromErrorCounts(128, 0, false), S::ErrorPassive);
	EXPECT_EQ(Frames::CANControllerStateFromErrorCounts(0, 255, false), S::ErrorPassive);
	EXPECT_EQ(Frames::CANControllerStateFromErrorCounts(0, 0, true), S::BusOff);
	EXPECT_FALSE(Frames::CANControllerIsErrorWarning(95, 95));
	EXPECT_TRUE(Frames::CANControllerIsErrorWarning(96, 0));
	EXPECT_TRUE(Frames::CANControllerIsErrorWarning(0, 96));
	auto source = std::make_shared<FramesTest::TestSourceIdentifier>("dev");
	auto event = Frames::CANErrorCountsEvent::New(Runtime::Timestamp(3ns), source, nullptr, 100, 0, true);
	EXPECT_TRUE(event->ErrorWarning());
	EXPECT_EQ(event->ControllerState(), S::BusOff);
	EXPECT_FALSE(event->CountsAsTraffic());
	EXPECT_EQ(event->GetSource(), source);
	EXPECT_EQ(event->GetTypeInfo(), typeid(Frames::CANErrorCountsEvent));
	event->SetProcessingFlags(ProcessingFlags::Export);
	auto clone = std::dynamic_pointer_cast<Frames::CANErrorCountsEvent>(event->Clone());
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->GetProcessingFlags(), ProcessingFlags::NONE);
	EXPECT_EQ(clone->TransmitErrorCount(), 100);
	clone->SetTimestamp(Runtime::Timestamp(4ns));
	EXPECT_EQ(event->Timestamp(), Runtime::Timestamp(3ns));
}

TEST(FlexRayTransmitBufferUpdate, MatchesTheSameMessageBuffer) {
	using Mode = Frames::FlexRayTransmitBufferUpdate::Mode;
	using Ch = Frames::FlexRayChannel;
	auto make = [](Ch channel, Mode mode, std::vector<uint8_t> data, bool flags) {
		return Frames::FlexRayTransmitBufferUpdate::New(Core::BytesView::Owning(std::move(data)), {}, nullptr, nullptr, 1, 4,
		                                                mode, channel, 17, flags, flags, flags, flags, flags);
	};
	auto a = make(Ch::A, Mode::OneShot, {1}, false);
	EXPECT_TRUE(a->Matches(*make(Ch::AB, Mode::OneShot, {1}, false)));
	EXPECT_TRUE(make(Ch::AB, Mode::OneShot, {1}, false)->Matches(*a));
	EXPECT_FALSE(a->Matches(*make(Ch::B, Mode::OneShot, {1}, false)));
	EXPECT_TRUE(a->Matches(*make(Ch::A, Mode::FIFO, {1, 2, 3}, true)));
	auto other = Frames::FlexRayTransmitBufferUpdate::New({}, {}, nullptr, nullptr, 1, 4, Mode::OneShot, Ch::A, 18);
	EXPECT_FALSE(a->Matches(*other));
	EXPECT_FALSE(other->IsDynamic() || other->IsNetworkManagementFrame() || other->IsKeySlot() || other->IsSync() ||
	             other->IsStartup());
	EXPECT_FALSE(a->CountsAsTraffic());
	auto flagged = make(Ch::B, Mode::Continuous, {5, 6}, true);
	auto clone = std::dynamic_pointer_cast<Frames::FlexRayTransmitBufferUpdate>(flagged->Clone());
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->Data().data(), flagged->Data().data());
	EXPECT_EQ(clone->GetMode(), Mode::Continuous);
	EXPECT_TRUE(clone->IsDynamic() && clone->IsStartup());
	EXPECT_EQ(clone->GetTypeInfo(), typeid(Frames::FlexRayTransmitBufferUpdate));
}

TEST(SimResetEvent, NeverTraffic) {
	auto event = Frames::SimResetEvent::New({}, nullptr, nullptr);
	EXPECT_FALSE(event->CountsAsTraffic());
	EXPECT_EQ(event->GetTypeInfo(), typeid(Frames::SimResetEvent));
	EXPECT_TRUE(std::dynamic_pointer_cast<Frames::SimResetEvent>(event->Clone()));
}

TEST(Drivers, DeclarationsCanBeImplemented) {
	FramesTest::TestCANDriver can("CAN 1", 500000);
	can.fdBaudRate = 2000000;
	std::vector<std::shared_ptr<Frames::NetworkEvent>> seen;
	auto handle = can.OnEvent().Add([&](const std::shared_ptr<Frames::NetworkEvent>& e) { seen.push_back(e); });
	auto frame = EthernetFrameWith({1});
	can.Raise(frame);
	ASSERT_EQ(seen.size(), 1u);
	EXPECT_EQ(seen[0], frame);
	can.Answer(Frames::Driver::IngressResult::Requested);
	EXPECT_EQ(can.SubmitEvent(frame), Frames::Driver::IngressResult::Requested);
	EXPECT_EQ(can.Identifier()->Description(), "CAN 1");
	EXPECT_EQ(can.FDBaudRate(), 2000000u);
	EXPECT_EQ(static_cast<int>(Frames::Driver::IngressResult::Failed), 3);

	FramesTest::TestFlexRayDriver flexray;
	auto entries = flexray.GetCCEntries();
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_TRUE(entries[0].ReceiveOnly);
	EXPECT_EQ(entries[0].Configuration, Frames::FlexRayCCConfiguration{});
	EXPECT_NO_THROW(flexray.Halt(3));
	try {
		flexray.SetAllowColdstart(0, true);
		FAIL();
	} catch (const std::logic_error& e) {
		EXPECT_STREQ(e.what(), "The specified controller is listen only");
	}
	EXPECT_STREQ(Frames::FlexRayDriver::InvalidControllerException().what(), "The specified controller is invalid");
	FramesTest::TestLINDriver lin;
	EXPECT_EQ(lin.GetTypeInfo(), typeid(Frames::LINDriver));
}

} // namespace
