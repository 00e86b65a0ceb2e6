// Part 24.104: the CAN frame builder, DLC conversions checked against python-can.
#include <gtest/gtest.h>

#include "ExternalTools.h"
#include "Frames/CANFrameBuilder.h"

#include <sstream>

namespace {

using Frames::CANFrameBuilder;

std::vector<uint8_t> Bytes(const Core::BytesView& view) {
	return view.ToVector();
}

template <typename F>
std::string ErrorOf(F&& f) {
	try {
		f();
	} catch (const std::exception& e) {
		return e.what();
	}
	return "";
}

TEST(CANFrameBuilder, NewBuilder) {
	CANFrameBuilder b;
	EXPECT_TRUE(b.Data().empty());
	EXPECT_EQ(b.DLC(), 0);
	EXPECT_EQ(b.GetType(), Frames::FrameType::CAN);
	EXPECT_EQ(b.GetSource(), nullptr);
	EXPECT_EQ(b.GetNetwork(), nullptr);
	EXPECT_EQ(b.Timestamp(), Runtime::Timestamp());
	EXPECT_TRUE(b.CountsAsTraffic());
	EXPECT_EQ(b.ArbIDMask(), 0u);
	EXPECT_EQ(b.DLCMask(), 0);
	EXPECT_FALSE(b.RemoteMask() || b.ExtendedMask() || b.CANFDMask() || b.BaudrateSwitchMask());
	EXPECT_EQ(b.GetTypeInfo(), typeid(Frames::CANFrame));
	EXPECT_EQ(b.GetMostDerived(), &b);
}

TEST(CANFrameBuilder, DataAndMaskPadToTheDLC) {
	CANFrameBuilder b;
	b.DataSet(std::vector<uint8_t>{1, 2, 3});
	b.DLCSet(8);
	EXPECT_EQ(Bytes(b.Data()), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
	EXPECT_EQ(Bytes(b.Mask()), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
	b.DLCSet(0);
	EXPECT_EQ(b.Data().size(), 8u); // the padding stays

	CANFrameBuilder classic;
	classic.DataSet(std::vector<uint8_t>(10, 7));
	EXPECT_EQ(classic.Data().size(), 10u);
	EXPECT_EQ(ErrorOf([&] { classic.DLCAutosetFromDataSizeAndCANFDFlag(); }), "Invalid CAN Data Length 10");

	CANFrameBuilder fd;
	fd.CANFDSet(true).DataSet(std::vector<uint8_t>(10, 7));
	EXPECT_EQ(fd.Data().size(), 12u);
	fd.DLCAutosetFromDataSizeAndCANFDFlag();
	EXPECT_EQ(fd.DLC(), 9);
	EXPECT_EQ(fd.DLCMask(), 0xFF);

	CANFrameBuilder big;
	big.CANFDSet(true).DataSet(std::vector<uint8_t>(70, 1));
	EXPECT_EQ(big.Data().size(), 70u);
	EXPECT_EQ(ErrorOf([&] { big.DLCAutosetFromDataSizeAndCANFDFlag(); }), "Invalid CAN Data Length 70");

	CANFrameBuilder three;
	three.DataSet(std::vector<uint8_t>{1, 2, 3});
	three.DLCSet(8).DLCAutosetFromDataSizeAndCANFDFlag();
	EXPECT_EQ(three.DLC(), 8);
}

TEST(CANFrameBuilder, DLCConversions) {
	EXPECT_EQ(CANFrameBuilder::CAN_DLCToDL(8, false), 8);
	EXPECT_EQ(ErrorOf([] { CANFrameBuilder::CAN_DLCToDL(9, false); }), "Invalid CAN DLC 9");
	EXPECT_EQ(CANFrameBuilder::CAN_DLCToDL(13, true), 32);
	EXPECT_EQ(ErrorOf([] { CANFrameBuilder::CAN_DLCToDL(16, true); }), "Invalid CAN DLC 16");
	EXPECT_EQ(CANFrameBuilder::CAN_DLToDLC(0, true), 0);
	EXPECT_EQ(CANFrameBuilder::CAN_DLToDLC(9, true), 9);
	EXPECT_EQ(CANFrameBuilder::CAN_DLToDLC(13, true), 10);
	EXPECT_EQ(CANFrameBuilder::CAN_DLToDLC(64, true), 15);
	EXPECT_EQ(ErrorOf([] { CANFrameBuilder::CAN_DLToDLC(65, true); }), "Invalid CAN Data Length 65");
	EXPECT_EQ(ErrorOf([] { CANFrameBuilder::CAN_DLToDLC(9, false); }), "Invalid CAN Data Length 9");
}

// python-can 4.1 (system Python, out of process): len2dlc for 0..64 and dlc2len for 0..15.
TEST(CANFrameBuilder, DLCTablesAgreeWithPythonCan) {
	if (auto missing = FramesTest::PythonModuleMissing("can"))
		GTEST_SKIP() << "python-can check skipped: " << *missing;
	auto result = FramesTest::RunPython(
	    "import can.util as u\n"
	    "print(' '.join(str(u.len2dlc(n)) for n in range(65)))\n"
	    "print(' '.join(str(u.dlc2len(d)) for d in range(16)))\n");
	ASSERT_EQ(result.status, 0);
	std::istringstream lines(result.output);
	for (unsigned n = 0; n <= 64; ++n) {
		unsigned expected;
		ASSERT_TRUE(lines >> expected);
		EXPECT_EQ(CANFrameBuilder::CAN_DLToDLC(n, true), expected) << "length " << n;
	}
	for (unsigned d = 0; d <= 15; ++d) {
		unsigned expected;
		ASSERT_TRUE(lines >> expected);
		EXPECT_EQ(CANFrameBuilder::CAN_DLCToDL(static_cast<uint8_t>(d), true), expected) << "DLC " << d;
	}
}

TEST(CANFrameBuilder, SettersAndBytes) {
	CANFrameBuilder b;
	b.Byte(5, 0xAA);
	EXPECT_EQ(Bytes(b.Data()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0xAA}));
	EXPECT_EQ(Bytes(b.Mask()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0xFF}));
	b.Byte(1, 0x11, 0x0F);
	EXPECT_EQ(Bytes(b.Mask()), (std::vector<uint8_t>{0, 0x0F, 0, 0, 0, 0xFF}));
	b.ArbIDSet(0x123);
	EXPECT_EQ(b.ArbIDMask(), 0xFFFFFFFFu);
	b.ArbIDSet(0x100, 0x700);
	EXPECT_EQ(b.ArbID(), 0x100u);
	EXPECT_EQ(b.ArbIDMask(), 0x700u);
	b.RemoteSet(true).ExtendedSet(true, false).CANFDSet(false).BaudrateSwitchSet(true);
	EXPECT_TRUE(b.IsRemote() && b.RemoteMask());
	EXPECT_TRUE(b.IsExtended() && !b.ExtendedMask());
	EXPECT_TRUE(!b.IsCANFD() && b.CANFDMask());
	EXPECT_TRUE(b.BaudrateSwitch() && b.BaudrateSwitchMask());
}

TEST(CANFrameBuilder, CopiesCarryEverythingButArbitrary) {
	CANFrameBuilder b;
	b.DataSet(std::vector<uint8_t>{1, 2});
	b.ArbIDSet(0x7FF).DLCSet(2).CANFDSet(true).BaudrateSwitchSet(true);
	b.SetTimestamp(Runtime::Timestamp(std::chrono::nanoseconds(42)));
	b.SetArbitrary(9);
	b.SetProcessingFlags(Runtime::ProcessingFlags::Export);
	auto clone = std::dynamic_pointer_cast<CANFrameBuilder>(b.Clone());
	ASSERT_TRUE(clone);
	CANFrameBuilder copy(b);
	for (const CANFrameBuilder* c : {clone.get(), &copy}) {
		EXPECT_EQ(c->Arbitrary(), 0);
		EXPECT_EQ(c->GetProcessingFlags(), Runtime::ProcessingFlags::NONE);
		EXPECT_EQ(c->ArbID(), 0x7FFu);
		EXPECT_EQ(c->ArbIDMask(), 0xFFFFFFFFu);
		EXPECT_TRUE(c->IsCANFD() && c->BaudrateSwitch() && c->BaudrateSwitchMask());
		EXPECT_EQ(c->Timestamp(), b.Timestamp());
		EXPECT_EQ(Bytes(c->Mask()), (std::vector<uint8_t>{0xFF, 0xFF}));
	}
	copy.Byte(0, 9);
	EXPECT_EQ(Bytes(b.Data())[0], 1); // the copy's storage is its own
}

// A view taken before the builder changes keeps the bytes of its moment.
TEST(CANFrameBuilder, ViewsKeepTheirBytes) {
	auto b = std::make_shared<CANFrameBuilder>();
	b->DataSet(std::vector<uint8_t>{1, 2, 3});
	const auto data = b->Data();
	const auto mask = b->Mask();
	b->DataSet(std::vector<uint8_t>(64, 0xEE));
	b->Byte(70, 1);
	b->DLCSet(8).CANFDSet(true);
	(void)b->Data();
	(void)b->Mask();
	EXPECT_EQ(Bytes(data), (std::vector<uint8_t>{1, 2, 3}));
	EXPECT_EQ(Bytes(mask), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
	CANFrameBuilder onStack;
	onStack.DataSet(std::vector<uint8_t>{5});
	auto view = onStack.Data();
	onStack.Byte(3, 1);
	EXPECT_EQ(Bytes(view), (std::vector<uint8_t>{5}));
}

} // namespace
