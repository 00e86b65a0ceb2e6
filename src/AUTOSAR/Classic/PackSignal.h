#pragma once
// Raw bit fields of up to 64 bits inside PDU bytes. Bit n of a PDU is bit n mod 8 of byte n / 8
// (bit 0 the least significant). A little-endian field is addressed by its least significant bit
// and runs upward into higher bytes; a big-endian field is addressed by its sequential index
// (8 * (msb / 8) + 7 - msb % 8 for a most significant bit msb), counted from the most
// significant bit of byte 0, and runs downward within a byte, then on at the top of the next.
// The caller checks that the PDU holds the field's bytes (BitFieldBytes).

#include <cstdint>

namespace AUTOSAR::Classic {

// Writes the low `width` bits of `raw` at `position` (the sequential index when `bigEndian` is 1,
// else the little-endian bit number); every other bit keeps its value.
void PackSignal(int width, int bigEndian, int position, uint8_t* data, uint64_t raw);

// Reads the field PackSignal writes; bits above `width` are 0. Reads no byte past the field's.
uint64_t UnpackSignalRaw(int width, int bigEndian, int position, const uint8_t* data);

// The sequential index of a big-endian field whose most significant bit is `msb`.
constexpr uint32_t BigEndianIndex(uint32_t msb) {
	return 8 * (msb / 8) + 7 - msb % 8;
}

// The number of PDU bytes a field of `width` bits at `position` (bit number or sequential index)
// reaches into.
constexpr uint64_t BitFieldBytes(uint64_t width, uint64_t position) {
	return (width + position + 7) / 8;
}

} // namespace AUTOSAR::Classic
