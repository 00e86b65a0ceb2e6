#pragma once
// A FlexRay bus of one node for tests of the virtual ECU's FlexRay stack: an OnTxLPdu handler of
// a driver instance's call table that sends every transmitted L-PDU back to the same driver
// through VXO_RxIndication, in the frame's base cycle (or in the cycle set with SetCycle), with
// the bytes copied into a buffer the delivered descriptor owns. Announcements without data
// (Fr_ControllerInit) are counted, not delivered. Optionally writes every delivered frame to a
// pcap file of link type LINKTYPE_FLEXRAY (210).
//
// The handler runs on the transmitting thread, under whatever ECU mutex it holds.

#include "AUTOSAR/Classic/FrLinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class FlexRayLoopback {
public:
	explicit FlexRayLoopback(AUTOSAR::Classic::FrLinkScope& table, const std::string& pcapPath = {}) {
		if (!pcapPath.empty())
			OpenPcap(pcapPath);
		handle = table.OnTxLPdu.Add([this, &table](const AUTOSAR::Classic::PduInfoType* pdu, uint16_t slot,
		                                           uint8_t base, uint8_t, uint8_t controller) {
			if (!pdu->SduDataPtr) {
				++announced;
				return;
			}
			auto bytes = std::make_shared<std::vector<uint8_t>>(pdu->SduDataPtr, pdu->SduDataPtr + pdu->SduLength);
			AUTOSAR::Classic::PduInfoType frame;
			frame.SduDataPtr = bytes->data();
			frame.SduLength = pdu->SduLength;
			frame.Owner = bytes;
			const uint8_t cycle = fixedCycle ? *fixedCycle : base;
			WriteRecord(slot, cycle, *bytes);
			++delivered;
			table.VXO_RxIndication(controller, &frame, slot, cycle, 1);
		});
	}
	~FlexRayLoopback() {
		handle.reset();
		if (pcap)
			std::fclose(pcap);
	}
	FlexRayLoopback(const FlexRayLoopback&) = delete;
	FlexRayLoopback& operator=(const FlexRayLoopback&) = delete;

	void SetCycle(std::optional<uint8_t> cycle) { fixedCycle = cycle; }

	std::atomic<int> announced{0};
	std::atomic<int> delivered{0};

private:
	void OpenPcap(const std::string& path) {
		pcap = std::fopen(path.c_str(), "wb");
		if (!pcap)
			return;
		const uint32_t header[] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 210};
		std::fwrite(header, sizeof(header), 1, pcap);
	}

	// The 11-bit header CRC of FlexRay over the sync and startup bits, the frame id and the
	// payload length (polynomial 0x385, initial value 0x1A).
	static uint16_t HeaderCrc(uint32_t bits20) {
		uint16_t crc = 0x1A;
		for (int i = 19; i >= 0; --i) {
			const bool in = (bits20 >> i) & 1;
			const bool top = (crc >> 10) & 1;
			crc = static_cast<uint16_t>((crc << 1) & 0x7FF);
			if (in != top)
				crc ^= 0x385;
		}
		return crc;
	}

	void WriteRecord(uint16_t slot, uint8_t cycle, const std::vector<uint8_t>& payload) {
		if (!pcap)
			return;
		std::lock_guard lock(pcapMutex);
		const uint8_t words = static_cast<uint8_t>((payload.size() + 1) / 2);
		const uint16_t id = slot & 0x7FF;
		const uint16_t crc = HeaderCrc(uint32_t(id) << 7 | words);
		std::vector<uint8_t> record = {
		    0x01, // a frame on channel A
		    0x00, // no error flags
		    static_cast<uint8_t>(0x20 | (id >> 8)), // not a null frame
		    static_cast<uint8_t>(id & 0xFF),
		    static_cast<uint8_t>(words << 1 | (crc >> 10)),
		    static_cast<uint8_t>((crc >> 2) & 0xFF),
		    static_cast<uint8_t>((crc & 0x3) << 6 | (cycle & 0x3F)),
		};
		record.insert(record.end(), payload.begin(), payload.end());
		record.resize(7 + 2 * std::size_t(words), 0);
		const uint32_t header[] = {++seconds, 0, static_cast<uint32_t>(record.size()),
		                           static_cast<uint32_t>(record.size())};
		std::fwrite(header, sizeof(header), 1, pcap);
		std::fwrite(record.data(), record.size(), 1, pcap);
		std::fflush(pcap);
	}

	Core::CallbackHandle handle;
	std::optional<uint8_t> fixedCycle;
	std::FILE* pcap = nullptr;
	std::mutex pcapMutex;
	uint32_t seconds = 0;
};

} // namespace testsupport
