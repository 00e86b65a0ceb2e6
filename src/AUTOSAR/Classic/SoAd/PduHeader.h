#pragma once
// The socket-adaptor PDU header: 8 bytes in front of a PDU, the 32-bit header id and then the
// 32-bit payload length, both big-endian. A receiver that uses the CAN FD length encoding reads
// the lengths 9 to 15 as CAN FD length codes (12, 16, 20, 24, 32, 48, 64 bytes); a sender always
// writes the plain length. Bounds are computed in 64 bits, so no length wraps.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace AUTOSAR::Classic::SoAdTypes {

inline constexpr std::size_t PduHeaderSize = 8;

struct PduHeader {
	uint32_t id = 0;
	// The payload length, after the CAN FD length code is applied.
	uint32_t length = 0;
};

// Writes the header into the first 8 bytes of `out`.
inline void EncodePduHeader(uint32_t id, uint32_t length, uint8_t* out) {
	for (int i = 0; i < 4; ++i) {
		out[i] = uint8_t(id >> (24 - 8 * i));
		out[4 + i] = uint8_t(length >> (24 - 8 * i));
	}
}

// The payload length a length field stands for.
inline uint32_t PayloadLength(uint32_t field, bool canFdLengthEncoding) {
	constexpr uint8_t codes[] = {12, 16, 20, 24, 32, 48, 64};
	return canFdLengthEncoding && field >= 9 && field <= 15 ? codes[field - 9] : field;
}

// The header at the front of `size` bytes; none when fewer than 8 bytes are there.
inline std::optional<PduHeader> DecodePduHeader(const uint8_t* data, std::size_t size, bool canFdLengthEncoding) {
	if (size < PduHeaderSize)
		return std::nullopt;
	auto word = [&](std::size_t at) {
		return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
	};
	return PduHeader{word(0), PayloadLength(word(4), canFdLengthEncoding)};
}

// Whether a PDU of the header's length lies wholly within `size` bytes that begin with the header.
inline bool PduFits(const PduHeader& header, std::size_t size) {
	return uint64_t(PduHeaderSize) + header.length <= uint64_t(size);
}

} // namespace AUTOSAR::Classic::SoAdTypes
