// Segmentation of the ISO 15765-2 transport: the frames of messages of every size class, over
// classical CAN and CAN FD, with and without padding and address extension, and the flow
// control, pacing and timers of a sender.

#include "ISO15765Support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace ISOTP;

std::string Join(const std::vector<std::string>& frames) {
	std::string text;
	for (const auto& f : frames)
		text += (text.empty() ? "" : " | ") + f;
	return text;
}

TEST(ISO15765TransmissionTest, MessagesAreSegmentedAsTheStandardSays) {
	struct Case {
		uint8_t txdl;
		std::optional<uint8_t> padding;
		std::optional<uint16_t> ae;
		std::vector<uint8_t> message;
		std::string frames; // sent frames, FC 30 00 00 answered
		std::vector<int> dlcs;
	};
	auto bytes = [](std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); };
	const std::vector<Case> cases{
	    {8, 0xCC, {}, bytes({0x22, 0xF1, 0x90}), "03 22 F1 90 CC CC CC CC", {8}},
	    {8, {}, {}, bytes({0x22, 0xF1, 0x90}), "03 22 F1 90", {4}},
	    {8, {}, {}, Counting(7), "07 00 01 02 03 04 05 06", {8}},
	    {8, {}, {}, Counting(8), "10 08 00 01 02 03 04 05 | 21 06 07", {8, 3}},
	    {8, 0xCC, {}, Counting(8), "10 08 00 01 02 03 04 05 | 21 06 07 CC CC CC CC CC", {8, 8}},
	    {8, {}, {}, Counting(20), "10 14 00 01 02 03 04 05 | 21 06 07 08 09 0A 0B 0C | 22 0D 0E 0F 10 11 12 13", {8, 8, 8}},
	    {8, {}, 0x55, Counting(6), "55 06 00 01 02 03 04 05", {8}},
	    {8, {}, 0x55, Counting(7), "55 10 07 00 01 02 03 04 | 55 21 05 06", {8, 4}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.frames);
		Harness h(c.txdl, c.padding);
		h.pciOffset = c.ae ? 1 : 0;
		h.AddTester(c.ae);
		h.Request(c.message, c.ae);
		h.Run();
		EXPECT_EQ(Join(h.SentHex()), c.frames);
		std::vector<int> dlcs;
		for (const auto& f : h.link->sent) {
			dlcs.push_back(f.dlc);
			EXPECT_EQ(f.id, 0x7E0u);
		}
		EXPECT_EQ(dlcs, c.dlcs);
		ASSERT_EQ(h.outcome.confirms.size(), 1u);
		EXPECT_EQ(h.outcome.confirms[0].first, uint8_t(ISO15765_2::Result::N_OK));
	}
}

TEST(ISO15765TransmissionTest, LongMessagesAndSequenceNumbers) {
	for (std::size_t length : {4095u, 4096u}) {
		Harness h;
		h.AddTester();
		h.Request(Counting(length));
		h.Run();
		const auto frames = h.SentHex();
		ASSERT_FALSE(frames.empty());
		if (length == 4095) {
			EXPECT_EQ(frames[0], "1F FF 00 01 02 03 04 05");
		} else {
			EXPECT_EQ(frames[0], "10 00 00 00 10 00 00 01");
			EXPECT_EQ(frames[15].substr(0, 2), "2F");
			EXPECT_EQ(frames[16].substr(0, 2), "20");
		}
		std::vector<uint8_t> reassembled;
		for (std::size_t i = 0; i < h.link->sent.size(); ++i) {
			const auto& d = h.link->sent[i].data;
			const std::size_t header = i == 0 ? (length == 4095 ? 2 : 6) : 1;
			if (i > 0)
				EXPECT_EQ(d[0], 0x20 | (i & 0x0F));
			reassembled.insert(reassembled.end(), d.begin() + header, d.end());
		}
		EXPECT_EQ(reassembled, Counting(length));
		EXPECT_EQ(h.outcome.confirms.size(), 1u);
	}
}

TEST(ISO15765TransmissionTest, CANFDFramesHaveTheLengthOfTheirDLC) {
	struct Case {
		std::size_t length;
		std::size_t firstLength;
		int firstDLC;
		std::size_t lastLength;
	};
	for (const auto& c : std::vector<Case>{{62, 64, 15, 64}, {10, 12, 9, 12}, {8, 12, 9, 12}, {100, 64, 15, 48}}) {
		SCOPED_TRACE(c.length);
		Harness h(64);
		h.fcFormat = FrameFormats::FDBase;
		h.AddTester(std::nullopt, NAT::PhysicalCANFD11Bit);
		h.Request(Counting(c.length), std::nullopt, NAT::PhysicalCANFD11Bit);
		h.Run();
		ASSERT_FALSE(h.link->sent.empty());
		const auto& first = h.link->sent.front();
		EXPECT_EQ(first.format, FrameFormats::FDBase);
		EXPECT_EQ(first.data.size(), c.firstLength);
		EXPECT_EQ(first.dlc, c.firstDLC);
		EXPECT_EQ(h.link->sent.back().data.size(), c.lastLength);
		if (c.length <= 62) {
			EXPECT_EQ(first.data[0], 0x00);
			EXPECT_EQ(first.data[1], c.length);
		}
		ASSERT_EQ(h.outcome.confirms.size(), 1u);
		EXPECT_EQ(h.outcome.confirms[0].first, uint8_t(ISO15765_2::Result::N_OK));
	}
}

TEST(ISO15765TransmissionTest, FixedAddressingBuildsTheIdentifiers) {
	Harness h;
	h.transport->AddTxFixedAddress(MessageType::Diagnostics, 0xF1, 0x10, NAT::PhysicalClassicalCAN29Bit, std::nullopt,
	                               false, std::nullopt);
	const auto ids = h.transport->Identifiers({0xF1, 0x10, 5, std::nullopt});
	ASSERT_TRUE(ids);
	EXPECT_EQ(ids->first.id, 0x18DAF110u);
	EXPECT_EQ(ids->second.id, 0x18DA10F1u);
	EXPECT_EQ(ids->first.format, FrameFormats::ClassicalExtended);
	struct Case {
		MessageType m;
		NAT type;
		std::optional<uint16_t> ae;
		uint32_t pf;
	};
	for (const auto& c : std::vector<Case>{{MessageType::Diagnostics, NAT::FunctionalClassicalCAN29Bit, {}, 0xDB},
	                                       {MessageType::Diagnostics, NAT::PhysicalClassicalCAN29Bit, 7, 0xCE},
	                                       {MessageType::Diagnostics, NAT::FunctionalClassicalCAN29Bit, 7, 0xCD},
	                                       {MessageType::RemoteDiagnostics, NAT::PhysicalClassicalCAN29Bit, {}, 0xCE}}) {
		h.transport->AddTxFixedAddress(c.m, 0xF1, 0x10, c.type, c.ae, false, std::nullopt);
		const auto pair = h.transport->Identifiers({0xF1, 0x10, uint8_t(c.type), c.ae});
		ASSERT_TRUE(pair);
		EXPECT_EQ(pair->first.id, 0x18000000u | c.pf << 16 | 0xF110);
		EXPECT_EQ(pair->second.id, 0x18000000u | c.pf << 16 | 0x10F1);
	}
}

TEST(ISO15765TransmissionTest, TimersAndSeparationTimes) {
	using R = ISO15765_2::Result;
	{ // no flow control: N_Bs expires after 1.5 s, to one pass
		Harness h;
		h.AddTester();
		h.Request(Counting(20));
		h.link->L_Data_Confirm(0x7E0, TransferStatuses::Complete);
		int ticks = 0;
		while (h.outcome.confirms.empty() && ticks < 20000) {
			h.scheduler->Tick();
			++ticks;
		}
		ASSERT_EQ(h.outcome.confirms.size(), 1u);
		EXPECT_EQ(h.outcome.confirms[0].first, uint8_t(R::N_TIMEOUT_Bs));
		EXPECT_EQ(ticks, 15000);
	}
	struct Case {
		uint8_t stMin;
		std::optional<uint8_t> stMinMin;
		int64_t gap;
	};
	for (const auto& c : std::vector<Case>{{0xF3, {}, 300'000}, {0x05, {}, 5'000'000}, {0x02, 10, 10'000'000}}) {
		SCOPED_TRACE(int(c.stMin));
		Harness h;
		h.transport->AddTxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, NAT::PhysicalClassicalCAN11Bit, 0x10,
		                                0x7E0, NAT::PhysicalClassicalCAN11Bit, std::nullopt, c.stMinMin);
		h.Request(Counting(40));
		h.Run({0x30, 0x00, c.stMin});
		ASSERT_GT(h.link->sent.size(), 3u);
		for (std::size_t i = 2; i < h.link->sent.size(); ++i)
			EXPECT_GE(h.link->sent[i].at - h.link->sent[i - 1].at, c.gap);
		EXPECT_EQ(h.outcome.confirms.at(0).first, uint8_t(R::N_OK));
	}
	{ // a reserved STmin ends the transfer; nothing more is sent
		Harness h;
		h.AddTester();
		h.Request(Counting(40));
		h.Run({0x30, 0x00, 0x80}, 0x7E8, 100);
		EXPECT_EQ(h.SentHex().size(), 1u);
		ASSERT_EQ(h.outcome.confirms.size(), 1u);
		EXPECT_EQ(h.outcome.confirms[0].first, uint8_t(R::N_ERROR));
	}
	{ // the third Wait is one too many with N_WFTmax 2
		Harness h(8, std::nullopt, 2);
		h.AddTester();
		h.Request(Counting(40));
		h.link->L_Data_Confirm(0x7E0, TransferStatuses::Complete);
		for (int i = 0; i < 3; ++i)
			h.link->Receive(0x7E8, {0x31, 0x00, 0x00});
		ASSERT_EQ(h.outcome.confirms.size(), 1u);
		EXPECT_EQ(h.outcome.confirms[0].first, uint8_t(R::N_WFT_OVRN));
	}
	{ // a frame nobody acknowledged is no success
		Harness h;
		h.AddTester();
		h.Request(Counting(3));
		h.link->L_Data_Confirm(0x7E0, TransferStatuses::Aborted);
		ASSERT_EQ(h.outcome.confirms.size(), 1u);
		EXPECT_EQ(h.outcome.confirms[0].first, uint8_t(R::N_TIMEOUT_A));
	}
}

TEST(ISO15765TransmissionTest, AfterARestartEveryFrameGoesOnce) {
	Harness h;
	h.AddTester();
	for (int i = 0; i < 2; ++i) {
		h.transport->StopComponent();
		h.transport->StartComponent(h.scheduler.get(), nullptr);
	}
	h.Request(Counting(20));
	h.Run();
	EXPECT_EQ(Join(h.SentHex()),
	          "10 14 00 01 02 03 04 05 | 21 06 07 08 09 0A 0B 0C | 22 0D 0E 0F 10 11 12 13");
	ASSERT_EQ(h.outcome.confirms.size(), 1u);
	EXPECT_EQ(h.outcome.confirms[0].first, uint8_t(ISO15765_2::Result::N_OK));
}

TEST(ISO15765TransmissionTest, RequestsThatCannotBeSent) {
	Harness h;
	h.AddTester();
	EXPECT_THROW(h.transport->N_USData_request(MessageType::Diagnostics, 0xF1, 0x10, 1, std::nullopt,
	                                           Core::BytesView::Owning({1, 2, 3}), 4, ISO15765_2::Consuming()),
	             std::invalid_argument);
	try {
		h.transport->N_USData_request(MessageType::Diagnostics, 0xF1, 0x11, 1, std::nullopt,
		                              Core::BytesView::Owning({1}), 1, ISO15765_2::Consuming());
		ADD_FAILURE() << "no error";
	} catch (const std::runtime_error& e) {
		EXPECT_EQ(std::string(e.what()), "Transmit: Unknown N_AI (sa= 241, ta= 17, taType= 1, ae= 0");
	}
	for (int i = 0; i < 16000; ++i)
		h.scheduler->Tick();
	EXPECT_TRUE(h.outcome.confirms.empty()); // no transfer was left behind

	// A second request ends the first with an indication; Detach drops the transfer silently.
	h.Request(Counting(20));
	h.Request(Counting(3));
	ASSERT_EQ(h.outcome.indications.size(), 1u);
	EXPECT_EQ(h.outcome.indications[0].first, uint8_t(ISO15765_2::Result::N_ERROR));
	h.transport->Detach();
	h.link->L_Data_Confirm(0x7E0, TransferStatuses::Complete);
	EXPECT_TRUE(h.outcome.confirms.empty());
	try {
		h.Request(Counting(3));
		ADD_FAILURE() << "no error";
	} catch (const std::runtime_error& e) {
		EXPECT_EQ(std::string(e.what()), "ISO 15765-2 not attached");
	}
	try {
		ISO15765_2::New(10);
		ADD_FAILURE() << "no error";
	} catch (const std::runtime_error& e) {
		EXPECT_EQ(std::string(e.what()), "Invalid TX_DL value 10");
	}
}

} // namespace
