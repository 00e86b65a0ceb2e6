// ISO 15765-2 transports on the ISO 11898-1 interfaces of a CAN channel in direct mode.

#include "CANBusSupport.h"
#include "ISO15765Support.h"

#include <gtest/gtest.h>

namespace {

using namespace ISOTP;
using ISO15765ChannelTest = CANBus::BusFixture;

TEST_F(ISO15765ChannelTest, TransfersNeedAnotherNode) {
	auto channel = StartedChannel();
	auto ticks = std::make_shared<TickScheduler>();
	std::vector<std::shared_ptr<Communication::ISO11898::ISO11898_1Interface>> interfaces; // held weakly by transports
	auto start = [&](const std::shared_ptr<ISO15765_2>& t) {
		interfaces.push_back(channel->NewISO11898_1Interface());
		t->Attach(interfaces.back());
		t->InitializeEnvironment(ticks.get(), nullptr);
		t->StartComponent(ticks.get(), nullptr);
	};
	const auto T = NAT::PhysicalCANFD11Bit;
	auto sender = ISO15765_2::New(64);
	sender->AddTxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, std::nullopt);
	start(sender);
	std::vector<uint8_t> results;
	auto confirmed = sender->N_USData_confirm.Add(
	    [&](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, uint8_t r) { results.push_back(r); });
	auto send = [&] {
		results.clear();
		sender->N_USData_request(MessageType::Diagnostics, 0xF1, 0x10, uint8_t(T), std::nullopt,
		                         Core::BytesView::Owning(Counting(100)), 100, ISO15765_2::Consuming());
		for (int i = 0; i < 20000 && results.empty(); ++i)
			ticks->Tick();
	};
	send(); // nobody acknowledges
	EXPECT_EQ(results, std::vector<uint8_t>{uint8_t(ISO15765_2::Result::N_TIMEOUT_A)});

	auto receiver = ISO15765_2::New(64);
	receiver->AddRxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, T, 0x10, 0x7E0, T, std::nullopt, 0, 0);
	start(receiver);
	std::vector<std::vector<uint8_t>> messages;
	auto indicated = receiver->N_USData_indication.Add(
	    [&](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, Core::BytesView data, uint32_t,
	        uint8_t r) {
		    if (r == 0)
			    messages.emplace_back(data.begin(), data.end());
	    });
	send();
	EXPECT_EQ(results, std::vector<uint8_t>{uint8_t(ISO15765_2::Result::N_OK)});
	EXPECT_EQ(messages, std::vector<std::vector<uint8_t>>{Counting(100)});
	sender->Detach();
	receiver->Detach();
}

} // namespace
