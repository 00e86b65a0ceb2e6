// Bad input, as files, peers and Python can give it: a clear error or false, never a crash or an
// access outside a buffer (run under AddressSanitizer and UBSan).
#include <gtest/gtest.h>

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/Confirmation.h"
#include "Frames/EthernetFrameBuilder/Builders.h"
#include "Frames/FrameBuilder.h"
#include "Frames/FramesTestSupport.h"
#include "Frames/ModuleImpl.h"
#include "Frames/Predicate.h"

#include <random>

namespace {

namespace E = Frames::EthernetFrameBuilder;

using FramesTest::ErrorOf;

TEST(BadInput, EveryRawFrameType) {
	Frames::CANFrameBuilder can;
	can.ArbIDSet(1, 0);
	auto canMatch = Frames::CANFrameMatcher(can);
	auto ethMatch = Frames::EthernetFrameMatcher(Core::BytesView::Owning({0}), std::nullopt);
	for (uint32_t raw = 0; raw <= 0xFFFF; ++raw) {
		const Frames::FrameType type(static_cast<uint16_t>(raw));
		const char* text = Frames::FrameType::TypeToString(type.GetEnum());
		ASSERT_NE(text, nullptr);
		if (raw % 97 != 0 && raw != Frames::FrameType::CAN && raw != Frames::FrameType::Ethernet)
			continue;
		auto frame = std::make_shared<Frames::FrameBuilder>();
		frame->SetType(type).DataSet({0, 1, 2});
		EXPECT_FALSE((*canMatch)(frame)) << raw; // never a CANFrame, whatever it claims
		// The Ethernet matcher asks only for a frame whose type is Ethernet.
		EXPECT_EQ((*ethMatch)(frame), raw == Frames::FrameType::Ethernet) << raw;
	}
}

TEST(BadInput, ConfirmationsOfNothing) {
	auto can = Frames::CANConfirmation::New(nullptr, static_cast<Frames::CANDriver::TxStatus>(-7));
	EXPECT_TRUE(can->IsError());
	EXPECT_EQ(can->Frame(), nullptr);
	EXPECT_EQ(can->GetNetwork(), nullptr);
	auto clone = std::static_pointer_cast<Frames::CANConfirmation>(can->Clone());
	EXPECT_EQ(clone->CANFrame(), nullptr);
	auto eth = Frames::EthernetConfirmation::New(nullptr, Frames::EthernetDriver::TxStatus::Transmitted);
	EXPECT_EQ(eth->GetSource(), nullptr);
	Frames::CANFrameBuilder b;
	b.ArbIDSet(0);
	EXPECT_FALSE((*Frames::CANFrameMatcher(b))(can));
}

TEST(BadInput, OversizedCANPayloadsAndDLCs) {
	for (bool fd : {false, true}) {
		Frames::CANFrameBuilder b;
		b.CANFDSet(fd).DLCSet(255).DataSet(std::vector<uint8_t>(70, 0x5A));
		EXPECT_EQ(b.Data().size(), 70u);
		EXPECT_EQ(b.Mask().size(), 70u);
		EXPECT_EQ(ErrorOf([&] { b.DLCAutosetFromDataSizeAndCANFDFlag(); }), "Invalid CAN Data Length 70");
		auto match = Frames::CANFrameMatcher(b);
		EXPECT_TRUE((*match)(std::make_shared<Frames::CANFrameBuilder>(b)));
		auto shorter = std::make_shared<Frames::CANFrameBuilder>();
		shorter->DataSet(std::vector<uint8_t>(8, 0x5A));
		EXPECT_FALSE((*match)(shorter));
	}
	Frames::CANFrameBuilder fd;
	fd.CANFDSet(true).DLCSet(255).DataSet(std::vector<uint8_t>(10, 1));
	EXPECT_EQ(ErrorOf([&] { fd.Data(); }), "Invalid CAN DLC 255");
	EXPECT_EQ(ErrorOf([&] { Frames::CANFrameMatcher(fd); }), "Invalid CAN DLC 255");
	Frames::CANFrameBuilder b;
	EXPECT_THROW(b.Byte(SIZE_MAX, 1), std::length_error);
	EXPECT_THROW(b.Byte(Frames::CANFrameBuilder::MaxPayloadIndex + 1, 1), std::length_error);
	EXPECT_TRUE(b.Data().empty());
	EXPECT_TRUE(b.Mask().empty());
	EXPECT_EQ(ErrorOf([] { Frames::CANFrameBuilder::CAN_DLCToDL(255, true); }), "Invalid CAN DLC 255");
	EXPECT_EQ(ErrorOf([] { Frames::CANFrameBuilder::CAN_DLToDLC(UINT64_MAX, true); }),
	          "Invalid CAN Data Length 18446744073709551615");
}

TEST(BadInput, EthernetBuilderCallsPastTheBuffer) {
	E::FrameBuilder frame;
	auto ip = frame.IPv4();
	// The FrameBuilder gave its buffer away.
	EXPECT_THROW(frame.DestinationMACAddress("01:02:03:04:05:06"), std::out_of_range);
	EXPECT_THROW(frame.IPv4(), std::out_of_range);
	EXPECT_THROW(frame.VLAN(), std::out_of_range);
	EXPECT_TRUE(frame.GetBytes().empty());
	// An IHL pointing past the end.
	ip.MutableBytes()[14] = 0x4F;
	EXPECT_THROW(ip.UpdateChecksum(), std::out_of_range);
	// Bytes cut short behind the builder's back.
	ip.MutableBytes().resize(15);
	EXPECT_THROW(ip.TotalLength(1), std::out_of_range);
	EXPECT_THROW(ip.UDP(), std::out_of_range);
	EXPECT_THROW(ip.UpdateChecksum(), std::out_of_range);
	// Bytes grown behind its back: the mask follows.
	ip.MutableBytes().resize(40, 0);
	ip.MutableBytes()[14] = 0x45;
	EXPECT_NO_THROW(ip.TotalLength(20));
	EXPECT_EQ(ip.GetMask().size(), 40u);

	// A UDP Length past the end.
	auto udp = E::FrameBuilder().IPv4().UDP();
	udp.Length(1000);
	EXPECT_THROW(udp.UpdateChecksum(), std::out_of_range);
	udp.Length(8);
	EXPECT_NO_THROW(udp.UpdateChecksum());

	// An empty Base: every setter refuses.
	E::Base empty;
	E::TCPBuilder tcp(empty);
	EXPECT_THROW(tcp.Flags(1), std::out_of_range);
	EXPECT_THROW(tcp.AppendOption(1), std::out_of_range);
	E::VLANBuilder vlan(empty);
	EXPECT_THROW(vlan.IPv4(), std::out_of_range);
	E::IPv4Builder noIP(empty);
	EXPECT_THROW(noIP.Raw(), std::out_of_range);
	EXPECT_THROW(noIP.UpdateChecksum(), std::out_of_range);
	E::ARPBuilder arp(empty);
	EXPECT_THROW(arp.TargetProtocolAddress("1.2.3.4"), std::out_of_range);
	E::ICMPBuilder icmp(empty);
	EXPECT_THROW(icmp.RestOfHeader(1), std::out_of_range);
	EXPECT_NO_THROW(E::IPv4RawBuilder(empty).AppendPayload(Core::BytesView::Owning({1})));
	EXPECT_EQ(ErrorOf([] { E::FrameBuilder().SourceMACAddress(std::string("01:02:03:04:05:06\0", 18)); }), "Invalid MAC Address");
	EXPECT_EQ(ErrorOf([] { E::FrameBuilder().IPv4().SourceIPAddress(std::string("1.2.3.4\0", 8)); }), "Invalid IPv4 Address");
	EXPECT_EQ(ErrorOf([] { E::FrameBuilder().IPv4().SourceIPAddress(""); }), "Invalid IPv4 Address");
}

// Random sequences of builder operations on random values: errors are clear, memory is safe.
TEST(BadInput, RandomEthernetBuilderUse) {
	std::mt19937 random(1234);
	auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
	int refused = 0;
	for (int round = 0; round < 3000; ++round) {
		E::FrameBuilder frame;
		std::vector<std::shared_ptr<E::Base>> views;
		try {
			if (pick(3) == 0)
				frame.MutableBytes().resize(pick(20));
			E::IPv4Builder ip = pick(2) ? frame.IPv4() : frame.VLAN().VLANIdentifier(static_cast<uint16_t>(random())).IPv4();
			for (uint32_t i = pick(14); i > 0; --i)
				ip.AppendOption(random());
			if (pick(2))
				ip.MutableBytes()[ip.LayerOffset()] = static_cast<uint8_t>(random());
			ip.UpdateChecksum();
			auto udp = ip.UDP();
			udp.Length(static_cast<uint16_t>(pick(80))).AppendPayload(Core::BytesView::Owning(std::vector<uint8_t>(pick(40), 7)));
			views.push_back(std::make_shared<E::Base>(udp));
			udp.UpdateChecksum();
			auto built = udp.BuildFrame();
			auto match = Frames::EthernetFrameMatcher(*built);
			EXPECT_TRUE((*match)(built));
		} catch (const std::out_of_range&) {
			++refused;
		} catch (const std::length_error&) {
			++refused;
		}
	}
	EXPECT_GT(refused, 0);
}

// Short frames and short masks.
TEST(BadInput, ShortFramesAndMasks) {
	auto empty = Frames::EthernetFrame::New({}, {}, nullptr, nullptr, 0);
	auto pattern = Frames::EthernetFrameMatcher(Core::BytesView::Owning({1}), Core::BytesView());
	EXPECT_FALSE((*pattern)(empty));
	auto nothing = Frames::EthernetFrameMatcher(Core::BytesView(), std::nullopt);
	EXPECT_TRUE((*nothing)(empty));
	Frames::CANFrameBuilder b;
	b.Byte(63, 1);
	auto match = Frames::CANFrameMatcher(b);
	auto tiny = std::make_shared<Frames::CANFrameBuilder>();
	EXPECT_FALSE((*match)(tiny));
}

// Empty or unresolvable paths are refused, never thrown at the caller of a Can operation.
TEST(BadInput, Paths) {
	auto app = Core::Application::New();
	app->Initialize(false, "");
	auto module = std::dynamic_pointer_cast<Frames::ModuleImpl>(app->GetModuleManager()->GetModule("Frames"));
	ASSERT_TRUE(module);
	for (const char* path : {"", ".", "/", "setup:/", "setup:/x.mf4", "user:/", "\xff\xfe.mdf"}) {
		EXPECT_NO_THROW(module->CanOpenBuffer(path)) << path;
		EXPECT_NO_THROW(module->CanWriteBuffer(path)) << path;
	}
	EXPECT_FALSE(module->CanWriteBuffer("setup:/x.mf4"));
	// A file system that cannot be set up at all reports why (not an IO::Filesystem::Error).
	try {
		(void)module->CanWriteBuffer("builtin:/../../x.qmb");
	} catch (const std::runtime_error& e) {
		EXPECT_FALSE(std::string(e.what()).empty());
	}
	EXPECT_EQ(ErrorOf([&] { module->OpenBuffer(""); }), "No way to open ");
	EXPECT_EQ(ErrorOf([&] { module->OpenWritableBuffer(""); }), "No way to write ");
	module.reset();
	app->Free();
}

} // namespace
