#pragma once
// A manual scheduler whose 100-microsecond pass the test runs, a data link that records what a
// transport hands it, and helpers that drive one transport through whole transfers.

#include "Communication/ISO15765Clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ISOTP {

struct Frame {
	uint32_t id;
	FrameFormats format;
	uint8_t dlc;
	std::vector<uint8_t> data;
	int64_t at; // time since start in ns
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
	std::string text;
	char byte[4];
	for (auto b : bytes) {
		std::snprintf(byte, sizeof(byte), text.empty() ? "%02X" : " %02X", b);
		text += byte;
	}
	return text;
}

// Records requested frames; confirms only when the test says so.
class RecordingLink : public Communication::ISO11898::ISO11898_1Interface {
public:
	explicit RecordingLink(const TickScheduler* clock = nullptr) : clock(clock) {}
	void L_Data_Request(uint32_t identifier, FrameFormats format, uint8_t dlc, Core::BytesView data) override {
		sent.push_back({identifier, format, dlc, {data.begin(), data.end()}, clock ? clock->TimeSinceStart().count() : 0});
	}
	void Receive(uint32_t id, std::vector<uint8_t> bytes, FrameFormats format = FrameFormats::ClassicalBase) {
		auto dlc = uint8_t(bytes.size() <= 8 ? bytes.size() : 9);
		static const uint8_t lengths[] = {12, 16, 20, 24, 32, 48, 64};
		for (uint8_t i = 0; bytes.size() > 8 && lengths[i] < bytes.size(); ++i)
			++dlc;
		L_Data_Indication(id, format, dlc, Core::BytesView::Owning(std::move(bytes)));
	}
	std::vector<Frame> sent;
	const TickScheduler* clock;
};

inline std::vector<uint8_t> Counting(std::size_t n) {
	std::vector<uint8_t> bytes(n);
	for (std::size_t i = 0; i < n; ++i)
		bytes[i] = uint8_t(i);
	return bytes;
}

struct Outcome {
	std::vector<std::pair<uint8_t, std::string>> confirms; // result, "sa ta"
	std::vector<std::pair<uint8_t, std::vector<uint8_t>>> indications;
	std::vector<uint32_t> firstFrames;
};

// A started transport on a recording link with the usual tester addresses: N_AI (0xF1, 0x10,
// 1) sends on 0x7E0 and takes flow control on 0x7E8; N_AI (0x10, 0xF1, 1) receives on 0x7E0 as
// well, for reception tests.
struct Harness {
	explicit Harness(uint8_t txdl = 8, std::optional<uint8_t> padding = std::nullopt, uint32_t wftMax = 0,
	                 uint64_t bufferSize = 65535)
	    : scheduler(std::make_shared<TickScheduler>()), link(std::make_shared<RecordingLink>(scheduler.get())),
	      transport(ISO15765_2::New(txdl, padding, wftMax, bufferSize)) {
		transport->Attach(link);
		transport->InitializeEnvironment(scheduler.get(), nullptr);
		transport->StartComponent(scheduler.get(), nullptr);
		handles.push_back(transport->N_USData_confirm.Add(
		    [this](MessageType, uint16_t sa, uint16_t ta, uint8_t, std::optional<uint16_t>, uint8_t result) {
			    outcome.confirms.emplace_back(result, std::to_string(sa) + " " + std::to_string(ta));
		    }));
		handles.push_back(transport->N_USData_indication.Add(
		    [this](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, Core::BytesView data,
		           uint32_t length, uint8_t result) {
			    EXPECT_EQ(data.size(), length);
			    outcome.indications.emplace_back(result, std::vector<uint8_t>(data.begin(), data.end()));
		    }));
		handles.push_back(transport->N_USData_FF_indication.Add(
		    [this](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, uint32_t length) {
			    outcome.firstFrames.push_back(length);
		    }));
	}
	~Harness() { transport->Detach(); }

	void AddTester(std::optional<uint16_t> ae = std::nullopt, NAT type = NAT::PhysicalClassicalCAN11Bit) {
		if (ae)
			transport->AddTxExtendedAddress(MessageType::Diagnostics, 0xF1, 0x7E8, type, 0x10, 0x7E0, type, ae,
			                                std::nullopt);
		else
			transport->AddTxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, type, 0x10, 0x7E0, type, ae,
			                              std::nullopt);
	}
	void AddReceiver(uint8_t stMin = 0, uint8_t bs = 0, NAT type = NAT::PhysicalClassicalCAN11Bit) {
		transport->AddRxNormalAddress(MessageType::Diagnostics, 0xF1, 0x7E8, type, 0x10, 0x7E0, type, std::nullopt,
		                              stMin, bs);
	}
	void Request(const std::vector<uint8_t>& bytes, std::optional<uint16_t> ae = std::nullopt,
	             NAT type = NAT::PhysicalClassicalCAN11Bit) {
		transport->N_USData_request(MessageType::Diagnostics, 0xF1, 0x10, uint8_t(type), ae,
		                            Core::BytesView::Owning(bytes), uint32_t(bytes.size()),
		                            ISO15765_2::Consuming());
	}
	// Confirms every frame sent since the last call and answers first frames with the flow
	// control (on `fcId`), ticking until the transfer ends or `maxTicks` pass.
	void Run(const std::vector<uint8_t>& flowControl = {0x30, 0x00, 0x00}, uint32_t fcId = 0x7E8,
	         int maxTicks = 20000) {
		std::size_t seen = 0;
		for (int tick = 0; tick < maxTicks && outcome.confirms.empty(); ++tick) {
			while (seen < link->sent.size()) {
				const auto frame = link->sent[seen++];
				link->L_Data_Confirm(frame.id, TransferStatuses::Complete);
				const auto pci = frame.data[pciOffset];
				if ((pci >> 4) == 1 || (awaitingBlock && --awaitingBlock == 0)) {
					auto fc = flowControl;
					if (pciOffset)
						fc.insert(fc.begin(), frame.data[0]);
					link->Receive(fcId, fc, fcFormat);
					awaitingBlock = blockSize;
				}
			}
			scheduler->Tick();
		}
	}
	std::vector<std::string> SentHex() const {
		std::vector<std::string> frames;
		for (const auto& f : link->sent)
			frames.push_back(Hex(f.data));
		return frames;
	}

	std::shared_ptr<TickScheduler> scheduler;
	std::shared_ptr<RecordingLink> link;
	std::shared_ptr<ISO15765_2> transport;
	Outcome outcome;
	std::vector<Core::CallbackHandle> handles;
	int blockSize = 0, awaitingBlock = 0;
	std::size_t pciOffset = 0;
	FrameFormats fcFormat = FrameFormats::ClassicalBase;
};

} // namespace ISOTP
