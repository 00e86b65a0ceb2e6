#include "DissectorTestSupport.h"
#include "TestFrames.h"
#include "support/LogCapture.h"

#include "Dissector/CANProtocol.h"
#include "Dissector/EngineImpl.h"
#include "Dissector/Expression.h"
#include "Dissector/MessageProtocol.h"
#include "Frames/EthernetFrame.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using Dissector::FieldInstance;
using Dissector::Tag;
using namespace dissectortest;

namespace {

std::vector<std::string> InstanceTags(const Dissector::Message& message) {
	std::vector<std::string> tags;
	for (const auto& child : message.RootField()->Children())
		tags.push_back(child->FieldRef()->TagRef()->String());
	return tags;
}

std::optional<Core::Numeric> Value(const Dissector::Message& message, const std::string& tag) {
	return message.GetFieldValue(*Tag::New(tag));
}

class DissectorBuiltins : public testing::Test {
protected:
	std::shared_ptr<Dissector::Engine> engine = std::make_shared<Dissector::EngineImpl>();
};

TEST_F(DissectorBuiltins, CANFDFrame) {
	auto frame = CANFrame(0x18FF00F1, std::vector<uint8_t>(64, 0xAA), true, true, true, 15);
	auto message = engine->DissectFrame(frame);
	ASSERT_TRUE(message);
	EXPECT_EQ(InstanceTags(*message), (std::vector<std::string>{"frame", "can"}));
	auto protocol = Value(*message, "frame.protocol");
	ASSERT_TRUE(protocol);
	EXPECT_EQ(protocol->index(), 3u);
	EXPECT_EQ(*protocol, Core::Numeric(int32_t{2}));
	EXPECT_EQ(Value(*message, "frame.length")->index(), 6u);
	EXPECT_EQ(Value(*message, "frame.length"), Core::Numeric(uint64_t{64}));
	EXPECT_EQ(Value(*message, "frame.timestamp"), Core::Numeric(int64_t{0}));
	EXPECT_EQ(Value(*message, "can.id")->index(), 7u);
	EXPECT_EQ(Value(*message, "can.id"), Core::Numeric(uint32_t{0x18FF00F1}));
	EXPECT_EQ(Value(*message, "can.dlc")->index(), 9u);
	EXPECT_EQ(Value(*message, "can.dlc"), Core::Numeric(uint8_t{15}));
	EXPECT_EQ(Value(*message, "can.id_type"), Core::Numeric(int32_t{1}));
	EXPECT_EQ(Value(*message, "can.brs"), Core::Numeric(int32_t{1}));
	EXPECT_EQ(Value(*message, "can.remote"), Core::Numeric(int32_t{0}));
	EXPECT_FALSE(Value(*message, "can")); // the protocol's own tag: no value of its own
	EXPECT_EQ(Value(*message, "frame"), Core::Numeric(int32_t{0}));

	auto fdf = message->GetFieldInstance(*Tag::New("can.fdf"));
	ASSERT_TRUE(fdf);
	EXPECT_EQ(fdf->AsString(FieldInstance::DEFAULT), "CAN FD");
	EXPECT_EQ(fdf->AsString(FieldInstance::DECIMAL), "CAN FD [1]");
	auto fdfChildren = fdf->Children();
	ASSERT_EQ(fdfChildren.size(), 1u);
	EXPECT_EQ(fdfChildren[0]->FieldRef()->TagRef()->String(), "can.brs");
	EXPECT_EQ(fdfChildren[0]->AsString(FieldInstance::DEFAULT), "True");

	auto id = message->GetFieldInstance(*Tag::New("can.id"));
	EXPECT_EQ(id->AsString(FieldInstance::DEFAULT), "0x18ff00f1");
	ASSERT_EQ(id->Children().size(), 1u);
	EXPECT_EQ(id->Children()[0]->AsString(FieldInstance::DEFAULT), "29-bit");
	// Found by value, not as an instance: only FDF, ID and DLC are the protocol's children.
	EXPECT_FALSE(message->GetFieldInstance(*Tag::New("can.id_type")));
	EXPECT_EQ(message->GetFieldInstance(*Tag::New("can.dlc"))->AsString(FieldInstance::DEFAULT), "15");

	auto timestamp = message->GetFieldInstance(*Tag::New("frame.timestamp"));
	EXPECT_EQ(timestamp->AsString(FieldInstance::DEFAULT), "2007/01/01 00:00:00:000000");
	EXPECT_EQ(timestamp->Value()->index(), 6u);
	auto type = message->GetFieldInstance(*Tag::New("frame.protocol"));
	EXPECT_EQ(type->AsString(FieldInstance::DECIMAL), "CAN");
	EXPECT_EQ(type->Value()->index(), 8u); // unsigned 16-bit as a field value
	auto frameInstance = message->GetFieldInstance(*Tag::New("frame"));
	EXPECT_EQ(frameInstance->AsString(FieldInstance::HEX), "Message");
	ASSERT_EQ(frameInstance->Children().size(), 4u);
	EXPECT_EQ(frameInstance->Children()[3]->AsString(FieldInstance::DEFAULT), "????");
	EXPECT_EQ(message->GetFrames().size(), 1u);
	EXPECT_EQ(&fdf->GetTypeInfo(), &typeid(FieldInstance));
	EXPECT_EQ(&frameInstance->GetTypeInfo(), &typeid(Dissector::ProtocolInstance));
	EXPECT_EQ(&Dissector::CANProtocol::Instance()->GetTypeInfo(), &typeid(Dissector::Field));
}

TEST_F(DissectorBuiltins, ClassicalStandardFrame) {
	auto message = engine->DissectFrame(CANFrame(0x123, {1, 2, 3}));
	EXPECT_EQ(InstanceTags(*message), (std::vector<std::string>{"frame", "can"}));
	auto fdf = message->GetFieldInstance(*Tag::New("can.fdf"));
	EXPECT_EQ(fdf->AsString(FieldInstance::DEFAULT), "Classical CAN");
	EXPECT_EQ(fdf->AsString(FieldInstance::HEX), "Classical CAN [0x0]");
	ASSERT_EQ(fdf->Children().size(), 1u);
	EXPECT_EQ(fdf->Children()[0]->FieldRef()->TagRef()->String(), "can.remote");
	EXPECT_EQ(message->GetFieldInstance(*Tag::New("can.id"))->Children()[0]->AsString(FieldInstance::DEFAULT), "11-bit");
	EXPECT_EQ(Value(*message, "frame.length"), Core::Numeric(uint64_t{3}));
	EXPECT_EQ(Value(*message, "can.dlc"), Core::Numeric(uint8_t{3}));
}

TEST_F(DissectorBuiltins, OtherFrameTypesGetTheMessageProtocolOnly) {
	struct Case {
		Frames::FrameType type;
		int32_t number;
		std::string text;
	};
	for (const auto& c : {Case{Frames::FrameType::LIN, 3, "LIN"}, Case{Frames::FrameType::Ethernet, 6, "Ethernet"},
	                      Case{Frames::FrameType::Unknown, 65535, "Unknown"},
	                      Case{Frames::FrameType(uint16_t{7}), 7, "Undefined"}}) {
		auto frame = PlainFrame(c.type, {});
		frame->timestamp = Runtime::Timestamp(std::chrono::nanoseconds(1500));
		auto message = engine->DissectFrame(frame);
		EXPECT_EQ(InstanceTags(*message), std::vector<std::string>{"frame"}) << c.text;
		EXPECT_EQ(Value(*message, "frame.protocol"), Core::Numeric(c.number));
		EXPECT_EQ(Value(*message, "frame.length"), Core::Numeric(uint64_t{0}));
		EXPECT_EQ(Value(*message, "frame.timestamp"), Core::Numeric(int64_t{1500}));
		EXPECT_EQ(message->GetFieldInstance(*Tag::New("frame.protocol"))->AsString(FieldInstance::DEFAULT), c.text);
		EXPECT_FALSE(Value(*message, "frame.network"));
	}
	// The frame model's own Ethernet frame.
	auto ethernet = engine->DissectFrame(Frames::EthernetFrame::New(Core::BytesView::Owning(std::vector<uint8_t>(60, 0)),
	                                                                Runtime::Timestamp(), nullptr, nullptr, 0));
	EXPECT_EQ(InstanceTags(*ethernet), std::vector<std::string>{"frame"});
	EXPECT_EQ(Value(*ethernet, "frame.length"), Core::Numeric(uint64_t{60}));
	// A CAN frame type without the CAN interface gets a CAN instance without values.
	auto impostor = engine->DissectFrame(PlainFrame(Frames::FrameType::CAN, {1}));
	EXPECT_EQ(InstanceTags(*impostor), (std::vector<std::string>{"frame", "can"}));
	EXPECT_FALSE(Value(*impostor, "can.id"));
	EXPECT_EQ(impostor->GetFieldInstance(*Tag::New("can.fdf"))->AsString(FieldInstance::DECIMAL), "????");
}

TEST_F(DissectorBuiltins, EmptyFrameIsRefused) {
	try {
		engine->DissectFrame(nullptr);
		FAIL();
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Can't dissect an empty frame");
	}
}

TEST_F(DissectorBuiltins, DefaultProtocolsAndPayloadHooks) {
	EXPECT_EQ(engine->GetProtocol(Tag::New("can"))->TagRef()->String(), "can");
	EXPECT_EQ(engine->GetProtocol(Tag::New("frame"))->LongName(), "Frame");
	EXPECT_EQ(engine->GetProtocol(Tag::New("eth")), nullptr);
	// Hooks added at "frame.payload" come after the CAN hook.
	auto other = MakeFixed("other");
	auto hook = std::make_shared<Dissector::Hook>(Tag::New("frame.payload"), Dissector::Expression::GenExpression("1"), other);
	engine->AddHook(hook);
	EXPECT_EQ(InstanceTags(*engine->DissectFrame(CANFrame(1, {}))), (std::vector<std::string>{"frame", "can"}));
	EXPECT_EQ(InstanceTags(*engine->DissectFrame(PlainFrame(Frames::FrameType::LIN, {}))),
	          (std::vector<std::string>{"frame", "other"}));
	// Removing a hook never added is true where hooks live.
	EXPECT_TRUE(engine->RemoveHook(std::make_shared<Dissector::Hook>(
	    Tag::New("frame.payload"), Dissector::Expression::GenExpression("1"), MakeFixed("never"))));
	EXPECT_TRUE(engine->RemoveHook(hook));
	EXPECT_EQ(InstanceTags(*engine->DissectFrame(PlainFrame(Frames::FrameType::LIN, {}))), std::vector<std::string>{"frame"});
	// A protocol at "can.payload" follows the CAN protocol and reads its fields.
	engine->AddHook(std::make_shared<Dissector::Hook>(Tag::New("can.payload"),
	                                                  Dissector::Expression::GenExpression("can.id == 0x7DF"), other));
	EXPECT_EQ(InstanceTags(*engine->DissectFrame(CANFrame(0x7DF, {2, 1, 0}))),
	          (std::vector<std::string>{"frame", "can", "other"}));
	EXPECT_EQ(InstanceTags(*engine->DissectFrame(CANFrame(0x7E0, {2, 1, 0}))), (std::vector<std::string>{"frame", "can"}));
	// Two engines do not share hooks.
	auto second = std::make_shared<Dissector::EngineImpl>();
	EXPECT_EQ(InstanceTags(*second->DissectFrame(CANFrame(0x7DF, {}))), (std::vector<std::string>{"frame", "can"}));
}

TEST_F(DissectorBuiltins, RunsOverBytesHaveNoFrameValues) {
	auto run = Dissector::Dissecting::New(nullptr, Core::BytesView::Owning({1, 2}));
	Dissector::MessageProtocol::Instance()->Dissect(run);
	Dissector::CANProtocol::Instance()->Dissect(run);
	auto message = Dissector::Message::New(run);
	EXPECT_EQ(InstanceTags(*message), (std::vector<std::string>{"frame", "can"}));
	EXPECT_FALSE(Value(*message, "frame.protocol"));
	EXPECT_FALSE(Value(*message, "can.id"));
	EXPECT_EQ(message->GetFieldInstance(*Tag::New("frame.protocol"))->AsString(FieldInstance::DEFAULT), "????");
	EXPECT_EQ(message->GetFieldInstance(*Tag::New("frame.length"))->AsString(FieldInstance::DEFAULT), "????");
}

// A protocol that throws on every frame leaves nothing behind: the run and its instances are
// released with the exception.
TEST_F(DissectorBuiltins, ThrowingProtocolsLeakNothing) {
	auto thrower = MakeFixed("thrower");
	thrower->throwAfterAdding = true;
	engine->AddHook(std::make_shared<Dissector::Hook>(Tag::New("can.payload"), Dissector::Expression::GenExpression("1"),
	                                                  thrower));
	auto frame = CANFrame(0x100, {1, 2, 3, 4});
	for (int i = 0; i < 100000; ++i)
		EXPECT_THROW(engine->DissectFrame(frame), std::runtime_error);
	EXPECT_EQ(thrower->calls, 100000);
	EXPECT_EQ(LiveInstances(), 0);
	EXPECT_EQ(frame.use_count(), 1); // no run holds the frame any more
}

TEST_F(DissectorBuiltins, SelfHookedProtocolStopsWithOneLogLine) {
	testsupport::LogCapture log;
	auto looping = MakeFixed("vlan");
	engine->AddHook(std::make_shared<Dissector::Hook>(Tag::New("frame.payload"), Dissector::Expression::GenExpression("1"),
	                                                  looping));
	engine->AddHook(std::make_shared<Dissector::Hook>(looping->payload, Dissector::Expression::GenExpression("1"), looping));
	auto message = engine->DissectFrame(PlainFrame(Frames::FrameType::Ethernet, {1, 2}));
	EXPECT_EQ(InstanceTags(*message), (std::vector<std::string>{"frame", "vlan"}));
	EXPECT_EQ(log.Tagged("Dissector").size(), 1u);
}

TEST_F(DissectorBuiltins, RandomFramesDissectCleanly) {
	std::mt19937 random(7);
	const Frames::FrameType types[] = {Frames::FrameType::CAN, Frames::FrameType::LIN, Frames::FrameType::Ethernet,
	                                   Frames::FrameType::Unknown};
	auto payload = MakeFixed("payload.reader");
	engine->AddHook(std::make_shared<Dissector::Hook>(
	    Tag::New("frame.payload"), Dissector::Expression::GenExpression("frame.length > 8 && frame.protocol != 2"), payload));
	size_t instances = 0;
	for (int i = 0; i < 100000; ++i) {
		std::vector<uint8_t> bytes(random() % 73);
		for (auto& b : bytes)
			b = static_cast<uint8_t>(random());
		auto type = types[random() % 4];
		std::shared_ptr<Frames::Frame> frame;
		if (type == Frames::FrameType::CAN)
			frame = CANFrame(random() & 0x1FFFFFFF, bytes, random() & 1, random() & 1, random() & 1,
			                 static_cast<uint8_t>(random() % 16));
		else
			frame = PlainFrame(type, bytes);
		auto message = engine->DissectFrame(frame);
		ASSERT_TRUE(message);
		instances += message->RootField()->Children().size();
		for (const auto& child : message->RootField()->Children())
			for (const auto& field : child->Children())
				(void)field->AsString(FieldInstance::DEFAULT);
	}
	EXPECT_GT(instances, 100000u);
	EXPECT_EQ(LiveInstances(), 0);
}

// Eight threads dissect while another adds and removes hooks: every message is whole.
TEST_F(DissectorBuiltins, ConcurrentDissectionAndHookChanges) {
	std::atomic<bool> stop{false};
	std::atomic<long> complete{0};
	auto extra = MakeFixed("extra");
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; ++t) {
		threads.emplace_back([&, t] {
			for (int i = 0; i < 5000; ++i) {
				auto message = engine->DissectFrame(CANFrame(static_cast<uint32_t>(t * 1000 + i), {1, 2, 3}));
				auto tags = InstanceTags(*message);
				bool whole = tags.size() >= 2 && tags[0] == "frame" && tags[1] == "can" &&
				             Value(*message, "can.id") == Core::Numeric(static_cast<uint32_t>(t * 1000 + i));
				if (whole)
					++complete;
			}
		});
	}
	std::thread writer([&] {
		std::vector<std::shared_ptr<Dissector::Hook>> hooks;
		for (int i = 0; i < 4; ++i)
			hooks.push_back(std::make_shared<Dissector::Hook>(
			    Tag::New("can.payload"), Dissector::Expression::GenExpression("can.id > " + std::to_string(i * 100)), extra));
		for (size_t i = 0; !stop; ++i) {
			engine->AddHook(hooks[i % hooks.size()]);
			engine->RemoveHook(hooks[(i + 2) % hooks.size()]);
		}
	});
	for (auto& t : threads)
		t.join();
	stop = true;
	writer.join();
	EXPECT_EQ(complete, 8 * 5000);
}

} // namespace
