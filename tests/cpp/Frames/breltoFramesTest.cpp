// Frames over device messages, and the identifiers of device sources, drivers and networks.
#include <gtest/gtest.h>

#include "Frames/FramesTestSupport.h"
#include "Frames/breltoFrames.h"
#include "Frames/breltoIdentifiers.h"

namespace {

using FramesTest::ErrorOf;

std::shared_ptr<brelto::CANMessage> CANMessage(uint16_t netid = 1) {
	auto message = std::make_shared<brelto::CANMessage>();
	message->network = brelto::Network(netid);
	message->arbID = 0x123;
	message->wireDLC = 13;
	message->isCANFD = true;
	message->data.assign(32, 0xAB);
	message->timestamp = 5000;
	return message;
}

TEST(breltoFrames, CANFrameReadsItsMessage) {
	auto source = std::make_shared<FramesTest::TestSourceIdentifier>("dev");
	auto frame = Frames::breltoCANFrame::New(CANMessage(), source, nullptr);
	EXPECT_EQ(frame->ArbID(), 0x123u);
	EXPECT_EQ(frame->DLC(), 13);
	EXPECT_EQ(frame->Data().size(), 32u);
	EXPECT_TRUE(frame->IsCANFD());
	EXPECT_EQ(frame->Timestamp().NanosSince1Jan2007().count(), 5000);
	EXPECT_EQ(frame->GetSource(), source);
	EXPECT_EQ(frame->GetNetwork(), nullptr);
	EXPECT_EQ(frame->GetType(), Frames::FrameType::CAN);
	EXPECT_EQ(frame->GetTypeInfo(), typeid(Frames::CANFrame));
	EXPECT_TRUE(Frames::InterfaceCast<Frames::CANFrame>(std::shared_ptr<Frames::NetworkEvent>(frame)));
	EXPECT_TRUE(frame->CountsAsTraffic());
}

TEST(breltoFrames, WrongMessageClassIsRefused) {
	const std::string error = ErrorOf([] { Frames::breltoCANFrame::New(std::make_shared<brelto::EthernetMessage>(), nullptr, nullptr); });
	EXPECT_EQ(error, std::string("Invalid cast to MESSAGETYPE : ") + typeid(brelto::EthernetMessage).name());
	EXPECT_EQ(ErrorOf([] { Frames::breltoFlexRayFrame::New(nullptr, nullptr, nullptr); }).rfind("Invalid cast to MESSAGETYPE : ", 0), 0u);
}

TEST(breltoFrames, WritesGoToTheSharedMessageAndClonesAreDeep) {
	auto message = CANMessage();
	auto frame = Frames::breltoCANFrame::New(message, nullptr, nullptr);
	auto other = Frames::breltoCANFrame::New(message, nullptr, nullptr);
	frame->SetArbitrary(0xBEEF);
	frame->SetTimestamp(Runtime::Timestamp(std::chrono::nanoseconds(77)));
	EXPECT_EQ(other->Arbitrary(), 0xBEEF);
	EXPECT_EQ(other->Timestamp().NanosSince1Jan2007().count(), 77);

	auto clone = std::static_pointer_cast<Frames::CANFrame>(frame->Clone());
	EXPECT_EQ(clone->Arbitrary(), 0xBEEF);
	EXPECT_EQ(clone->Timestamp().NanosSince1Jan2007().count(), 77);
	clone->SetArbitrary(1);
	clone->SetTimestamp(Runtime::Timestamp(std::chrono::nanoseconds(1)));
	EXPECT_EQ(frame->Arbitrary(), 0xBEEF);
	EXPECT_EQ(frame->Timestamp().NanosSince1Jan2007().count(), 77);
	EXPECT_EQ(clone->Data().ToVector(), frame->Data().ToVector());
	EXPECT_NE(clone->Data().data(), frame->Data().data());
	EXPECT_EQ(clone->ArbID(), 0x123u);
	EXPECT_EQ(clone->DLC(), 13);

	// A view of the bytes outlives every frame and the producer's pointer.
	Core::BytesView view = frame->Data();
	message.reset();
	frame.reset();
	other.reset();
	EXPECT_EQ(view.size(), 32u);
	EXPECT_EQ(view[31], 0xAB);
}

TEST(breltoFrames, EthernetFlags) {
	auto message = std::make_shared<brelto::EthernetMessage>();
	message->network = brelto::Network(17);
	message->preemptionFlags = std::nullopt;
	auto frame = Frames::breltoEthernetFrame::New(message, nullptr, nullptr);
	EXPECT_FALSE(frame->IsPreemptionEnabled());
	EXPECT_EQ(frame->PreemptionFlags(), 0);
	message->preemptionFlags = 5;
	EXPECT_TRUE(frame->IsPreemptionEnabled());
	EXPECT_EQ(frame->PreemptionFlags(), 5);
	EXPECT_FALSE(frame->IsFCSAvailable());
	message->fcs = 0x01020304;
	EXPECT_TRUE(frame->IsFCSAvailable());
	EXPECT_EQ(frame->GetType(), Frames::FrameType::Ethernet);
}

TEST(breltoFrames, FlexRayCodes) {
	using M = brelto::FlexRayMessage;
	auto message = std::make_shared<M>();
	auto frame = Frames::breltoFlexRayFrame::New(message, nullptr, nullptr);
	const std::pair<uint32_t, Frames::FlexRayChannel> channels[] = {
	    {0, Frames::FlexRayChannel::A}, {1, Frames::FlexRayChannel::A}, {2, Frames::FlexRayChannel::B}, {3, Frames::FlexRayChannel::AB}};
	for (auto [code, channel] : channels) {
		message->channel = static_cast<M::Channel>(code);
		EXPECT_EQ(frame->GetChannel(), channel) << code;
	}
	message->symbol = static_cast<M::Symbol>(3);
	EXPECT_EQ(frame->GetSymbol(), Frames::FlexRaySymbol::CAS);
	message->symbol = static_cast<M::Symbol>(4);
	EXPECT_EQ(ErrorOf([&] { frame->GetSymbol(); }), "Unknown symbol");
	message->headerCRCStatus = static_cast<M::CRCStatus>(2);
	EXPECT_EQ(frame->GetHeaderCRCStatus(), Frames::FlexRayCRCStatus::NoCRC);
	message->headerCRCStatus = static_cast<M::CRCStatus>(3);
	EXPECT_EQ(ErrorOf([&] { frame->GetHeaderCRCStatus(); }), "Unknown status");
	message->crcStatus = static_cast<M::CRCStatus>(7);
	EXPECT_EQ(ErrorOf([&] { frame->GetCRCStatus(); }), "Unknown status");
}

TEST(breltoFrames, TypeOfNetworkTypeCode) {
	using F = Frames::FrameType;
	const std::pair<uint8_t, F::Enum> cases[] = {{2, F::CAN},   {7, F::CAN},     {8, F::CAN},  {3, F::LIN},   {4, F::FlexRay},
	                                             {5, F::MOST},  {6, F::Ethernet}, {14, F::Ethernet}, {9, F::ISO9141},
	                                             {10, F::I2C},  {11, F::A2B},    {12, F::SPI}, {13, F::MDIO}, {0, F::Unknown},
	                                             {1, F::Unknown}, {15, F::Unknown}, {255, F::Unknown}};
	for (auto [code, type] : cases)
		EXPECT_EQ(Frames::FrameTypeFromNetworkType(code), type) << int(code);
	auto message = std::make_shared<brelto::CANMessage>();
	message->network = brelto::Network(3); // a single-wire CAN network
	EXPECT_EQ(Frames::breltoCANFrame::New(message, nullptr, nullptr)->GetType(), F::CAN);
}

TEST(breltoIdentifiers, NetworkIdentifierDescriptionAndEquality) {
	auto source = Frames::breltoSourceIdentifier::New("zenqa AB1234");
	const std::pair<uint8_t, const char*> slots[] = {
	    {0, "DW CAN 01"}, {1, "DW CAN 01 (VAZE A)"}, {2, "DW CAN 01 (VAZE B)"}, {3, "DW CAN 01 (Invalid VAZE ID)"}};
	for (auto [slot, description] : slots) {
		brelto::Network network(1);
		network.virtualNetwork = slot;
		auto identifier = Frames::breltoNetworkIdentifier::New(source, network);
		EXPECT_EQ(identifier->Description(), description);
		EXPECT_EQ(identifier->ToString(), std::string("zenqa AB1234 ") + description);
	}
	// Folded ids name their base network and carry their slot.
	EXPECT_EQ(Frames::breltoNetworkIdentifier::New(source, brelto::Network(0x2201))->Description(), "DW CAN 01 (VAZE B)");

	brelto::Network a(1), b(1);
	b.type = brelto::Network::Type::LIN;
	b.virtualNetwork = 2;
	auto first = Frames::breltoNetworkIdentifier::New(source, a);
	EXPECT_TRUE(first->Equals(*Frames::breltoNetworkIdentifier::New(source, b)));
	EXPECT_FALSE(first->Equals(*Frames::breltoNetworkIdentifier::New(source, brelto::Network(2))));
	// An equal source that is another object makes another network.
	EXPECT_FALSE(first->Equals(*Frames::breltoNetworkIdentifier::New(Frames::breltoSourceIdentifier::New("zenqa AB1234"), a)));
	EXPECT_FALSE(first->Equals(FramesTest::TestNetworkIdentifier(source, Frames::FrameType::CAN, "DW CAN 01")));

	const std::pair<uint16_t, Frames::FrameType::Enum> types[] = {
	    {3, Frames::FrameType::CAN}, {17, Frames::FrameType::Ethernet}, {0, Frames::FrameType::Unknown}, {5, Frames::FrameType::Unknown}};
	for (auto [netid, type] : types)
		EXPECT_EQ(Frames::breltoNetworkIdentifier::New(source, brelto::Network(netid))->Type(), type) << netid;
}

TEST(breltoIdentifiers, SourceAndDriverIdentifiers) {
	auto source = Frames::breltoSourceIdentifier::New("zenqa AB1234");
	EXPECT_TRUE(source->Equals(*Frames::breltoSourceIdentifier::New("zenqa AB1234")));
	EXPECT_FALSE(source->Equals(*Frames::breltoSourceIdentifier::New("zenqa ab1234")));

	auto driver = Frames::breltoDriverIdentifier::New("zenqa AB1234", brelto::Network(0));
	EXPECT_EQ(driver->Description(), "zenqa");
	EXPECT_EQ(driver->ToString(), "zenqa AB1234 zenqa");
	EXPECT_EQ(Frames::breltoDriverIdentifier::New("d", brelto::Network(0x1201))->Description(), "DW CAN 01");

	brelto::Network other(1, false);
	other.type = brelto::Network::Type::Ethernet;
	other.virtualNetwork = 1;
	auto can = Frames::breltoDriverIdentifier::New("zenqa AB1234", brelto::Network(1));
	EXPECT_TRUE(can->Equals(*Frames::breltoDriverIdentifier::New("zenqa AB1234", other)));
	EXPECT_FALSE(can->Equals(*Frames::breltoDriverIdentifier::New("zenqa AB1234", brelto::Network(2))));
	EXPECT_FALSE(can->Equals(*Frames::breltoDriverIdentifier::New("zenqa AB1235", brelto::Network(1))));
	EXPECT_FALSE(source->Equals(*can));
	EXPECT_FALSE(can->Equals(*source));
}

} // namespace
