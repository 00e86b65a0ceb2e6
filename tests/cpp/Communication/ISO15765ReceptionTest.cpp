// Reassembly of the ISO 15765-2 transport: single, first and consecutive frames, the flow
// control it answers with, malformed and unexpected frames, passive following, the parameters
// it takes, and two transports talking to each other from two threads.

#include "ISO15765Support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

using namespace ISOTP;
using R = ISO15765_2::Result;
using Bytes = std::vector<uint8_t>;

TEST(ISO15765ReceptionTest, SingleAndFirstFramesAreCheckedAsTheStandardSays) {
	struct Case {
		uint8_t txdl;
		FrameFormats format;
		Bytes frame;
		std::string delivered; // hex of the message, "" when ignored
		std::optional<uint32_t> firstFrame;
	};
	Bytes sf10{0x00, 0x0A};
	for (int i = 0; i < 10; ++i)
		sf10.push_back(uint8_t(i));
	Bytes sf7in12 = sf10;
	sf7in12[1] = 0x07;
	Bytes fd12 = sf10;
	fd12[0] = 0x01;
	fd12[1] = 0x00;
	const auto C = FrameFormats::ClassicalBase;
	const std::vector<Case> cases{
	    {8, C, {0x03, 0x22, 0xF1, 0x90, 0xCC, 0xCC, 0xCC, 0xCC}, "22 F1 90", {}},
	    {8, C, {0x03, 0x22, 0xF1, 0x90, 0xCC}, "", {}},
	    {8, C, {0x03, 0x22, 0xF1, 0x90}, "22 F1 90", {}},
	    {8, C, {0x00, 0x22, 0xF1, 0x90, 0xCC, 0xCC, 0xCC, 0xCC}, "", {}},
	    {8, C, {0x08, 0, 1, 2, 3, 4, 5, 6}, "", {}},
	    {8, C, {0x10, 0x07, 0, 1, 2, 3, 4, 5}, "", {}},
	    {8, C, {0x10, 0x08, 0, 1, 2, 3, 4, 5}, "", 8},
	    {8, C, {0x10, 0x00, 0x00, 0x00, 0x0F, 0xFE, 0, 1}, "", {}}, // escape for 4094 bytes
	    {8, C, {0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 1}, "", 4096},
	    {64, FrameFormats::FDBase, sf10, "00 01 02 03 04 05 06 07 08 09", {}},
	    {64, FrameFormats::FDBase, sf7in12, "", {}},
	    {64, FrameFormats::FDBase, fd12, "", {}},
	    {8, FrameFormats::FDBase, sf10, "", {}},
	    {64, FrameFormats::FDBase, {0x10, 0x14, 0, 1, 2, 3, 4, 5}, "", {}}, // minimum is 63 at TX_DL 64
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(Hex(c.frame));
		Harness h(c.txdl);
		const auto type = c.format == C ? NAT::PhysicalClassicalCAN11Bit : NAT::PhysicalCANFD11Bit;
		h.AddReceiver(0, 0, type);
		h.link->Receive(0x7E0, c.frame, c.format);
		if (c.delivered.empty()) {
			EXPECT_TRUE(h.outcome.indications.empty());
		} else {
			ASSERT_EQ(h.outcome.indications.size(), 1u);
			EXPECT_EQ(h.outcome.indications[0].first, uint8_t(R::N_OK));
			EXPECT_EQ(Hex(h.outcome.indications[0].second), c.delivered);
		}
		EXPECT_EQ(h.outcome.firstFrames, c.firstFrame ? std::vector<uint32_t>{*c.firstFrame} : std::vector<uint32_t>{});
	}
}

TEST(ISO15765ReceptionTest, FramesShorterThanTheirDLCAreReadAsTheyAre) {
	Harness h;
	h.AddReceiver();
	h.link->L_Data_Indication(0x7E0, FrameFormats::ClassicalBase, 8, Core::BytesView::Owning({0x07, 0x22, 0xF1}));
	h.link->L_Data_Indication(0x7E0, FrameFormats::ClassicalBase, 8, Core::BytesView::Owning({0x02, 0x22, 0xF1}));
	ASSERT_EQ(h.outcome.indications.size(), 1u);
	EXPECT_EQ(Hex(h.outcome.indications[0].second), "22 F1");
	try {
		h.transport->L_Data_Indication(0x7E0, FrameFormats::ClassicalBase, 16, Core::BytesView::Owning({1}),
		                               ISO15765_2::Consuming());
		ADD_FAILURE() << "no error";
	} catch (const std::runtime_error& e) {
		EXPECT_EQ(std::string(e.what()), "Invalid DLC 16");
	}
}

TEST(ISO15765ReceptionTest, SegmentedMessagesWithFlowControl) {
	{ // 20 bytes: FC after the FF, CFs only once it was confirmed, then N_OK
		Harness h;
		h.AddReceiver(0x05, 0);
		h.link->Receive(0x7E0, {0x10, 0x14, 0, 1, 2, 3, 4, 5});
		ASSERT_EQ(h.SentHex(), (std::vector<std::string>{"30 00 05"}));
		EXPECT_EQ(h.link->sent[0].id, 0x7E8u);
		h.link->Receive(0x7E0, {0x21, 6, 7, 8, 9, 10, 11, 12}); // before the FC was confirmed
		h.link->L_Data_Confirm(0x7E8, TransferStatuses::Complete);
		h.link->Receive(0x7E0, {0x21, 6, 7, 8, 9, 10, 11, 12});
		h.link->Receive(0x7E0, {0x22, 13, 14, 15, 16, 17, 18, 19});
		ASSERT_EQ(h.outcome.indications.size(), 1u);
		EXPECT_EQ(h.outcome.indications[0].first, uint8_t(R::N_OK));
		EXPECT_EQ(h.outcome.indications[0].second, Counting(20));
	}
	{ // BS 2: a flow control after the FF and after every second CF
		Harness h;
		h.AddReceiver(0, 2);
		h.link->Receive(0x7E0, {0x10, 0x30, 0, 1, 2, 3, 4, 5});
		for (uint8_t sn = 1; sn <= 4; ++sn) {
			h.link->L_Data_Confirm(0x7E8, TransferStatuses::Complete);
			h.link->Receive(0x7E0, {uint8_t(0x20 | sn), 0, 0, 0, 0, 0, 0, 0});
		}
		EXPECT_EQ(h.SentHex(), (std::vector<std::string>{"30 02 00", "30 02 00", "30 02 00"}));
	}
	struct Case {
		Bytes second;
		R result;
	};
	for (const auto& c : std::vector<Case>{{{0x23, 0, 0, 0, 0, 0, 0, 0}, R::N_WRONG_SN},
	                                       {{0x10, 0x14, 0, 1, 2, 3, 4, 5}, R::N_UNEXP_PDU}}) {
		Harness h;
		h.AddReceiver();
		h.link->Receive(0x7E0, {0x10, 0x14, 0, 1, 2, 3, 4, 5});
		h.link->L_Data_Confirm(0x7E8, TransferStatuses::Complete);
		h.link->Receive(0x7E0, {0x21, 6, 7, 8, 9, 10, 11, 12});
		h.link->Receive(0x7E0, c.second);
		ASSERT_EQ(h.outcome.indications.size(), 1u);
		EXPECT_EQ(h.outcome.indications[0].first, uint8_t(c.result));
		EXPECT_TRUE(h.outcome.indications[0].second.empty());
	}
	{ // an announced length above the buffer size is answered with Overflow
		Harness h(8, std::nullopt, 0, 4095);
		h.AddReceiver();
		h.link->Receive(0x7E0, {0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 1});
		EXPECT_EQ(h.SentHex(), (std::vector<std::string>{"32 00 00"}));
		EXPECT_TRUE(h.outcome.firstFrames.empty());
		EXPECT_TRUE(h.outcome.indications.empty());
	}
	{ // the consecutive frames never come: N_TIMEOUT_Cr
		Harness h;
		h.AddReceiver();
		h.link->Receive(0x7E0, {0x10, 0x14, 0, 1, 2, 3, 4, 5});
		h.link->L_Data_Confirm(0x7E8, TransferStatuses::Complete);
		for (int i = 0; i < 15000; ++i)
			h.scheduler->Tick();
		ASSERT_EQ(h.outcome.indications.size(), 1u);
		EXPECT_EQ(h.outcome.indications[0].first, uint8_t(R::N_TIMEOUT_Cr));
	}
	{ // a Diagnostics entry with mixed addressing receives nothing
		Harness h;
		h.transport->AddRxFixedAddress(MessageType::Diagnostics, 0xF1, 0x10, NAT::PhysicalClassicalCAN29Bit, 7, false,
		                               0, 0);
		h.link->Receive(0x18CEF110, {0x07, 0x02, 0x22, 0xF1}, FrameFormats::ClassicalExtended);
		EXPECT_TRUE(h.outcome.indications.empty());
	}
}

TEST(ISO15765ReceptionTest, PassiveFollowingSendsNothing) {
	for (bool strict : {false, true}) {
		SCOPED_TRACE(strict);
		Harness h;
		h.AddReceiver();
		using P = ISO15765_2::Parameters;
		EXPECT_EQ(h.transport->N_ChangeParameters_request(MessageType::Diagnostics, 0xF1, 0x10, 1, std::nullopt,
		                                                  P::Passive, 1),
		          ISO15765_2::ChangeParametersResult::N_OK);
		h.transport->N_ChangeParameters_request(MessageType::Diagnostics, 0xF1, 0x10, 1, std::nullopt,
		                                        P::PassiveStrictFC, strict);
		h.link->Receive(0x7E0, {0x10, 0x14, 0, 1, 2, 3, 4, 5});
		h.link->Receive(0x7E0, {0x21, 6, 7, 8, 9, 10, 11, 12}); // taken only when not strict
		if (strict) {
			h.link->Receive(0x7E8, {0x30, 0x00, 0x00});
			h.link->Receive(0x7E0, {0x21, 6, 7, 8, 9, 10, 11, 12});
		}
		h.link->Receive(0x7E0, {0x22, 13, 14, 15, 16, 17, 18, 19});
		EXPECT_TRUE(h.link->sent.empty());
		ASSERT_EQ(h.outcome.indications.size(), 1u);
		EXPECT_EQ(h.outcome.indications[0].second, Counting(20));
	}
}

TEST(ISO15765ReceptionTest, ParametersAndAddressTypes) {
	using P = ISO15765_2::Parameters;
	using CR = ISO15765_2::ChangeParametersResult;
	Harness h;
	h.AddReceiver();
	h.AddTester();
	std::vector<CR> confirmed;
	auto handle = h.transport->N_ChangeParameters_confirm.Add(
	    [&](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, P, CR r) { confirmed.push_back(r); });
	struct Case {
		uint16_t ta;
		P parameter;
		uint8_t value;
		CR result;
	};
	for (const auto& c : std::vector<Case>{{0x10, P::ST_min, 0xF5, CR::N_OK},
	                                       {0x10, P::ST_min, 0xF0, CR::N_WRONG_VALUE},
	                                       {0x10, P::ST_min, 0xFA, CR::N_WRONG_VALUE},
	                                       {0x10, P::ST_min, 0x7F, CR::N_OK},
	                                       {0x99, P::BS, 7, CR::N_WRONG_PARAMETER}})
		EXPECT_EQ(h.transport->N_ChangeParameters_request(MessageType::Diagnostics, 0xF1, c.ta, 1, std::nullopt,
		                                                  c.parameter, c.value),
		          c.result);
	EXPECT_EQ(confirmed.size(), 5u);
	h.link->Receive(0x7E0, {0x10, 0x14, 0, 1, 2, 3, 4, 5});
	EXPECT_EQ(h.transport->N_ChangeParameters_request(MessageType::Diagnostics, 0xF1, 0x10, 1, std::nullopt, P::BS, 4),
	          CR::N_RX_ON);

	EXPECT_EQ(h.transport->T_TAtypeIsFunctional(0), false);
	EXPECT_EQ(h.transport->T_TAtypeIsPhysical(0), true);
	EXPECT_EQ(h.transport->T_TAtypeIsFunctional(2), true);
	EXPECT_FALSE(h.transport->T_TAtypeIsFunctional(9));
	EXPECT_FALSE(h.transport->T_TAtypeIsPhysical(9));
	EXPECT_EQ(h.transport->GetT_TAtype(MessageType::Diagnostics, 0xF1, 0x10, std::nullopt, std::nullopt), 1);
	EXPECT_EQ(h.transport->GetT_TAtype(MessageType::Diagnostics, 0xF1, 0x10, std::nullopt, true), 0);
	EXPECT_EQ(h.transport->GetT_TAtype(MessageType::Diagnostics, 0xF1, 0x10, 0, std::nullopt), 0);
	EXPECT_EQ(ISO15765_2::MakeNetworkAddressType(FrameFormats::FDExtended, true), NAT::FunctionalCANFD29Bit);
	EXPECT_EQ(uint32_t(ISO15765_2::FrameFormatFromNetworkAddressType(NAT(9))), 0xFFFFFFFFu);
}

// A data link that confirms every frame and hands it straight to the peer's transport, as a
// channel in direct mode does (the sender hears of its frame before the peer can answer it).
class CrossLink : public Communication::ISO11898::ISO11898_1Interface {
public:
	void L_Data_Request(uint32_t id, FrameFormats format, uint8_t dlc, Core::BytesView data) override {
		L_Data_Confirm(id, TransferStatuses::Complete);
		if (auto p = peer.lock())
			p->L_Data_Indication(id, format, dlc, data);
	}
	std::weak_ptr<CrossLink> peer;
};

TEST(ISO15765ReceptionTest, TwoTransportsOnTwoThreadsExchangeMessages) {
	auto scheduler = std::make_shared<TickScheduler>();
	auto linkA = std::make_shared<CrossLink>(), linkB = std::make_shared<CrossLink>();
	linkA->peer = linkB;
	linkB->peer = linkA;
	auto a = ISO15765_2::New(8), b = ISO15765_2::New(8);
	const auto T = NAT::PhysicalClassicalCAN11Bit;
	// Confirmations are matched by identifier: each direction has identifiers of its own.
	a->AddTxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, std::nullopt);
	b->AddRxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, 0, 0);
	b->AddTxNormalAddress(MessageType::Diagnostics, 0x10, 0x7E9, T, 0xF1, 0x7E1, T, std::nullopt, std::nullopt);
	a->AddRxNormalAddress(MessageType::Diagnostics, 0x10, 0x7E9, T, 0xF1, 0x7E1, T, std::nullopt, 0, 0);
	for (auto [t, link] : {std::pair{a, linkA}, std::pair{b, linkB}}) {
		t->Attach(link);
		t->InitializeEnvironment(scheduler.get(), nullptr);
		t->StartComponent(scheduler.get(), nullptr);
	}
	std::atomic<int> receivedByA{0}, receivedByB{0}, confirmedA{0}, confirmedB{0}, failures{0};
	auto indicate = [&](std::atomic<int>& n) {
		return [&n, &failures](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>,
		                       Core::BytesView data, uint32_t, uint8_t result) {
			if (result == 0 && std::vector<uint8_t>(data.begin(), data.end()) == Counting(300))
				++n;
			else
				++failures;
		};
	};
	auto confirm = [&](std::atomic<int>& n) {
		return [&n, &failures](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, uint8_t result) {
			failures += result != 0;
			++n;
		};
	};
	auto ha = a->N_USData_indication.Add(indicate(receivedByA));
	auto hb = b->N_USData_indication.Add(indicate(receivedByB));
	auto ca = a->N_USData_confirm.Add(confirm(confirmedA));
	auto cb = b->N_USData_confirm.Add(confirm(confirmedB));
	const int rounds = 5;
	std::atomic<bool> done{false};
	// The link confirms a frame before the peer has it, and frames of two threads are not put in
	// one order: a sender waits until its last message has arrived too, or its next first frame
	// could overtake the last consecutive frame (a second first frame ends that reception).
	auto sender = [&](const std::shared_ptr<ISO15765_2>& t, uint16_t sa, uint16_t ta, std::atomic<int>& confirmed,
	                  std::atomic<int>& received) {
		for (int i = 0; i < rounds; ++i) {
			t->N_USData_request(MessageType::Diagnostics, sa, ta, 1, std::nullopt,
			                    Core::BytesView::Owning(Counting(300)), 300, ISO15765_2::Consuming());
			while (confirmed.load() <= i || (received.load() <= i && failures.load() == 0))
				std::this_thread::yield();
		}
	};
	std::thread ticker([&] {
		while (!done.load())
			scheduler->Tick(std::chrono::nanoseconds(0)); // no timer can expire on a loaded machine
	});
	std::thread one(sender, a, uint16_t(0xF1), uint16_t(0x10), std::ref(confirmedA), std::ref(receivedByB));
	std::thread two(sender, b, uint16_t(0x10), uint16_t(0xF1), std::ref(confirmedB), std::ref(receivedByA));
	one.join();
	two.join();
	done = true;
	ticker.join();
	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(receivedByA.load(), rounds);
	EXPECT_EQ(receivedByB.load(), rounds);
	a->Detach();
	b->Detach();
}

TEST(ISO15765ReceptionTest, RandomFramesNeverBreakAReception) {
	std::mt19937 random(1234);
	for (uint8_t txdl : {uint8_t(8), uint8_t(64)}) {
		Harness h(txdl, std::nullopt, 0, 4096);
		h.AddReceiver(0, 3);
		h.AddTester();
		h.Request(Counting(100));
		for (int i = 0; i < 20000; ++i) {
			const auto format = FrameFormats(random() % 4);
			const uint32_t id = random() % 3 == 0 ? 0x7E0 + (random() % 2) * 8 : random();
			Bytes data(random() % 70);
			for (auto& b : data)
				b = uint8_t(random());
			if (random() % 4 == 0 && !data.empty())
				data[0] = uint8_t(0x10 | (data[0] & 0x0F));
			h.transport->L_Data_Indication(id, format, uint8_t(random() % 16), Core::BytesView::Owning(data),
			                               ISO15765_2::Consuming());
			if (random() % 8 == 0)
				h.link->L_Data_Confirm(random() % 2 ? 0x7E8 : 0x7E0, TransferStatuses(random() % 3));
			if (random() % 4 == 0)
				h.scheduler->Tick();
		}
		for (const auto& [result, data] : h.outcome.indications)
			EXPECT_LE(data.size(), 4096u);
	}
}

} // namespace
