// The embedded-stack address conversions, the frames a simulated host sends and the
// identifiers they carry.

#include "TCPIP/AddressConversions.h"
#include "TCPIP/Frame.h"
#include "TCPIP/Identifier.h"
#include "TCPIP/Interface.h"

#include "Frames/EthernetFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(StackAddress, ConvertsBothWaysWithoutSwapping) {
	const Core::IPAddress v4("192.0.2.1");
	const uint32_t word = TCPIP::AddressToStackIPv4(v4);
	uint8_t bytes[4];
	std::memcpy(bytes, &word, 4);
	EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xC0, 0x00, 0x02, 0x01}));
	const auto back = TCPIP::AddressFromStackIPv4(word);
	EXPECT_EQ(back.GetType(), Core::IPVersion::IPv4);
	EXPECT_EQ(back.ToString(), "192.0.2.1");

	const Core::IPAddress v6("2001:db8::1");
	const auto raw = TCPIP::AddressToStackIPv6(v6);
	const auto again = TCPIP::AddressFromStackIPv6(raw.data());
	EXPECT_EQ(again.GetType(), Core::IPVersion::IPv6);
	EXPECT_EQ(again, v6);

	// An IPv4 address as 16 bytes is its 64:ff9b::/96 form; an IPv6 address gives its last
	// four bytes as a word.
	EXPECT_EQ(TCPIP::AddressFromStackIPv6(TCPIP::AddressToStackIPv6(v4).data()), Core::IPAddress("64:ff9b::c000:201", Core::IPVersion::IPv6));
	EXPECT_EQ(TCPIP::AddressFromStackIPv4(TCPIP::AddressToStackIPv4(Core::IPAddress("2001:db8::a00:1"))).ToString(), "10.0.0.1");
}

std::shared_ptr<TCPIP::Frame> MakeFrame(const std::vector<uint8_t>& bytes, std::shared_ptr<Frames::SourceIdentifier> source = nullptr,
                                        std::shared_ptr<Frames::NetworkIdentifier> network = nullptr) {
	return TCPIP::Frame::New(source, network, bytes.data(), bytes.size(), Runtime::Timestamp(std::chrono::seconds(5)));
}

TEST(SimulatedFrame, IsAPlainEthernetFrameOwningItsBytes) {
	const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x08, 0x00, 0xAA};
	auto iface = TCPIP::Interface::New();
	auto source = std::make_shared<TCPIP::SourceIdentifier>(iface, "eth");
	auto network = std::make_shared<TCPIP::NetworkIdentifier>(iface, "eth");
	auto frame = MakeFrame(bytes, source, network);
	EXPECT_EQ(frame->GetTypeInfo(), typeid(Frames::EthernetFrame));
	EXPECT_EQ(frame->GetType().GetEnum(), Frames::FrameType::Ethernet);
	EXPECT_TRUE(frame->CountsAsTraffic());
	EXPECT_FALSE(frame->IsPreemptionEnabled() || frame->IsFCSAvailable() || frame->IsFrameTooShort() || frame->IsNoPadding());
	EXPECT_EQ(frame->PreemptionFlags(), 0);
	// Its time comes from the channel that carries it.
	EXPECT_EQ(frame->Timestamp(), Runtime::Timestamp());
	EXPECT_NE(Frames::InterfaceCast<Frames::EthernetFrame>(std::shared_ptr<Frames::NetworkEvent>(frame)), nullptr);

	frame->SetArbitrary(65535);
	frame->SetProcessingFlags(Runtime::ProcessingFlags::InhibitTrafficDistributed);
	EXPECT_EQ(frame->Arbitrary(), 65535);
	auto clone = std::dynamic_pointer_cast<TCPIP::Frame>(frame->Clone());
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->Arbitrary(), 0);
	EXPECT_EQ(clone->GetProcessingFlags(), Runtime::ProcessingFlags::NONE);
	EXPECT_EQ(clone->GetSource(), source);
	EXPECT_EQ(clone->GetNetwork(), network);
	EXPECT_EQ(clone->Data().ToVector(), bytes);
	EXPECT_NE(clone->Data().data(), frame->Data().data());

	// A view keeps the frame, and so its bytes, alive.
	auto view = frame->Data();
	std::weak_ptr<TCPIP::Frame> weak = frame;
	frame.reset();
	EXPECT_FALSE(weak.expired());
	EXPECT_EQ(view.ToVector(), bytes);
}

TEST(SimulatedFrame, DataNeedsSharedOwnership) {
	std::unique_ptr<uint8_t[]> bytes(new uint8_t[3]{1, 2, 3});
	TCPIP::Frame frame(nullptr, nullptr, bytes, 3, Runtime::Timestamp());
	EXPECT_FALSE(bytes);
	EXPECT_THROW(frame.Data(), std::bad_weak_ptr);
}

TEST(InterfaceIdentifiers, EqualWhileTheSameInterfaceLives) {
	auto iface = TCPIP::Interface::New();
	auto other = TCPIP::Interface::New();
	auto network1 = std::make_shared<TCPIP::NetworkIdentifier>(iface, "old name");
	auto network2 = std::make_shared<TCPIP::NetworkIdentifier>(iface, "new name");
	auto source = std::make_shared<TCPIP::SourceIdentifier>(iface, "new name");
	auto foreign = std::make_shared<TCPIP::NetworkIdentifier>(other, "old name");
	EXPECT_TRUE(network1->Equals(*network2));
	EXPECT_FALSE(network1->Equals(*source));
	EXPECT_FALSE(source->Equals(*network1));
	EXPECT_FALSE(network1->Equals(*foreign));
	EXPECT_EQ(network1->GetTypeInfo(), typeid(Frames::NetworkIdentifier));
	EXPECT_EQ(source->GetTypeInfo(), typeid(Frames::SourceIdentifier));
	EXPECT_EQ(network1->Type().GetEnum(), Frames::FrameType::Ethernet);
	EXPECT_EQ(network1->Description(), "old name");

	iface.reset();
	EXPECT_FALSE(network1->Equals(*network1));
	EXPECT_FALSE(network1->Equals(*network2));
	EXPECT_EQ(network1->ToString(), "old name");
}

} // namespace
