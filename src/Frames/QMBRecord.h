#pragma once
// The QMB capture format: a 10-byte header ("kelbur" and a 32-bit version) followed by 64-byte
// message records, little-endian. Versions 0x101 and 0x103 keep longer payloads in a section of
// variable-length entries before the records (the EDP section), which records name by their
// 1-based entry number; version 0x104 puts each record's extra bytes directly after it; 0x102
// has no extra data at all.

#include <cstdint>
#include <cstring>

namespace Frames {

// One 64-byte message record, decoded field by field (the layout is in Parse and Serialize).
struct QMBRecord {
	static constexpr std::size_t size = 64;

	enum Protocol : uint8_t { CAN = 1, FlexRay = 16, Ethernet = 29, CANFD = 30 };

	// statusBits
	static constexpr uint32_t extendedBit = 1u << 2;       // CAN: 29-bit identifier
	static constexpr uint32_t remoteBit = 1u << 3;         // classic CAN: remote frame
	static constexpr uint32_t frameCrcErrorBit = 1u << 4;  // FlexRay
	static constexpr uint32_t headerCrcErrorBit = 1u << 5; // FlexRay
	static constexpr uint32_t errorCountsBit = 1u << 9;    // CAN: an error-count record
	static constexpr uint32_t canFdBit = 1u << 29;         // protocol CAN: a CAN FD frame
	// statusBits2
	static constexpr uint32_t frameTooShortBit = 1u << 22; // Ethernet
	static constexpr uint32_t fcsAppendedBit = 1u << 23;   // Ethernet: extra data ends with the FCS
	static constexpr uint32_t noPaddingBit = 1u << 24;     // Ethernet
	static constexpr uint32_t preemptionOrNoFrameCrcBit = 1u << 25; // Ethernet: preemption; FlexRay: no frame CRC
	static constexpr uint32_t noHeaderCrcBit = 1u << 26;   // FlexRay

	// FlexRay slot field markers of symbols.
	static constexpr uint16_t casSymbolSlot = 0x800;
	static constexpr uint16_t wakeupSymbolSlot = 0x801;

	uint32_t statusBits = 0;  // 0
	uint32_t statusBits2 = 0; // 4
	uint64_t timeTicks = 0;   // 8
	uint32_t timeMillis = 0;  // 16
	uint8_t timeKind = 0;     // 24
	uint16_t networkId = 0;   // low byte 26, high byte 33
	uint8_t protocol = 0;     // 28
	uint8_t extraDataFlag = 0; // 30
	uint8_t dataLength = 0;   // 32
	uint16_t arbitrary = 0;   // 34
	uint8_t specific[20] = {}; // 36 to 55, by protocol
	uint32_t extraData = 0;   // 56

	static QMBRecord Parse(const uint8_t* bytes) noexcept {
		QMBRecord r;
		std::memcpy(&r.statusBits, bytes, 4);
		std::memcpy(&r.statusBits2, bytes + 4, 4);
		std::memcpy(&r.timeTicks, bytes + 8, 8);
		std::memcpy(&r.timeMillis, bytes + 16, 4);
		r.timeKind = bytes[24];
		r.networkId = static_cast<uint16_t>(bytes[26] | (bytes[33] << 8));
		r.protocol = bytes[28];
		r.extraDataFlag = bytes[30];
		r.dataLength = bytes[32];
		std::memcpy(&r.arbitrary, bytes + 34, 2);
		std::memcpy(r.specific, bytes + 36, 20);
		std::memcpy(&r.extraData, bytes + 56, 4);
		return r;
	}
	// All 64 bytes, reserved ones 0.
	void Serialize(uint8_t* out) const noexcept {
		std::memset(out, 0, size);
		std::memcpy(out, &statusBits, 4);
		std::memcpy(out + 4, &statusBits2, 4);
		std::memcpy(out + 8, &timeTicks, 8);
		std::memcpy(out + 16, &timeMillis, 4);
		out[24] = timeKind;
		out[26] = static_cast<uint8_t>(networkId);
		out[28] = protocol;
		out[30] = extraDataFlag;
		out[32] = dataLength;
		out[33] = static_cast<uint8_t>(networkId >> 8);
		std::memcpy(out + 34, &arbitrary, 2);
		std::memcpy(out + 36, specific, 20);
		std::memcpy(out + 56, &extraData, 4);
	}

	bool HasExtraData() const noexcept { return extraDataFlag != 0 && extraData != 0; }
	bool IsCANFamily() const noexcept { return protocol == CAN || protocol == CANFD; }
	bool IsErrorCounts() const noexcept { return IsCANFamily() && (statusBits & errorCountsBit); }
	bool IsCANFD() const noexcept { return protocol == CANFD || (protocol == CAN && (statusBits & canFdBit)); }

	// The record's time in nanoseconds since 2007, by timeKind (unsigned, wrapping): with bit 7
	// set and the rest above 10, timeTicks × 25 (timeMillis × 1000000 when timeTicks is 0);
	// otherwise unit 8 is 10 µs, 9 is 25 ns, 10 is 10 ns of timeTicks, and any other kind counts
	// timeMillis.
	uint64_t Timestamp() const noexcept {
		uint8_t kind = timeKind;
		if (kind & 0x80) {
			kind &= 0x7F;
			if (kind > 10)
				return timeTicks ? timeTicks * 25 : uint64_t(timeMillis) * 1000000;
		}
		switch (kind) {
		case 8:
			return timeTicks * 10000;
		case 9:
			return timeTicks * 25;
		case 10:
			return timeTicks * 10;
		default:
			return uint64_t(timeMillis) * 1000000;
		}
	}

	// CAN and CAN FD frame records.
	uint32_t ArbId() const noexcept { return Load32(specific); }
	const uint8_t* InlineData() const noexcept { return specific + 4; } // 8 bytes
	static constexpr uint8_t bitRateSwitchFlag = 0x10;                 // of CanFdFlags
	uint8_t& CanFdFlags() noexcept { return specific[12]; }
	uint8_t CanFdFlags() const noexcept { return specific[12]; }
	// CAN error-count records.
	bool BusOff() const noexcept { return specific[4] & 0x20; }
	uint8_t ReceiveErrorCount() const noexcept { return specific[5]; }
	uint8_t TransmitErrorCount() const noexcept { return specific[6]; }
	// FlexRay records.
	uint16_t SlotField() const noexcept { return static_cast<uint16_t>(specific[0] | (specific[1] << 8)); }
	uint8_t& CycleChannel() noexcept { return specific[2]; }
	uint8_t CycleChannel() const noexcept { return specific[2]; }
	uint8_t& FrameIndicators() noexcept { return specific[3]; }
	uint8_t FrameIndicators() const noexcept { return specific[3]; }
	uint16_t HeaderCrc() const noexcept { return static_cast<uint16_t>(((specific[12] & 0x07) << 8) | specific[13]); }
	uint16_t FrameLength() const noexcept { return static_cast<uint16_t>(specific[14] | (specific[15] << 8)); }
	uint32_t FrameCrc() const noexcept { return uint32_t(specific[16]) | uint32_t(specific[17]) << 8 | uint32_t(specific[18]) << 16; }
	uint8_t TssLength() const noexcept { return specific[19]; }

	void SetArbId(uint32_t id) noexcept { std::memcpy(specific, &id, 4); }
	void SetSlotField(uint16_t slot) noexcept {
		specific[0] = static_cast<uint8_t>(slot);
		specific[1] = static_cast<uint8_t>(slot >> 8);
	}
	void SetHeaderCrc(uint16_t crc) noexcept {
		specific[12] = static_cast<uint8_t>((crc >> 8) & 0x07);
		specific[13] = static_cast<uint8_t>(crc);
	}
	void SetFrameLength(uint16_t length) noexcept {
		specific[14] = static_cast<uint8_t>(length);
		specific[15] = static_cast<uint8_t>(length >> 8);
	}
	void SetFrameCrc(uint32_t crc) noexcept {
		specific[16] = static_cast<uint8_t>(crc);
		specific[17] = static_cast<uint8_t>(crc >> 8);
		specific[18] = static_cast<uint8_t>(crc >> 16);
	}
	void SetTssLength(uint8_t length) noexcept { specific[19] = length; }

	// The DLC code of a CAN FD payload length: 0-8 themselves, then 9 (≤12), 10 (≤16), 11 (≤20),
	// 12 (≤24), 13 (≤32), 14 (≤48), 15.
	static uint8_t CANFDDLCOfLength(uint8_t length) noexcept {
		if (length <= 8)
			return length;
		if (length <= 24)
			return static_cast<uint8_t>(9 + (length - 9) / 4);
		if (length <= 32)
			return 13;
		if (length <= 48)
			return 14;
		return 15;
	}

private:
	static uint32_t Load32(const uint8_t* p) noexcept {
		uint32_t v;
		std::memcpy(&v, p, 4);
		return v;
	}
};

// The file header: magic and version.
inline constexpr char qmbMagic[6] = {'k', 'e', 'l', 'b', 'u', 'r'};
inline constexpr std::size_t qmbHeaderSize = 10;

} // namespace Frames
