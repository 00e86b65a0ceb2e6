#pragma once

#include <cstdint>
#include <span>

// Little-endian (Intel) bit fields in byte buffers. Bit k of a buffer is bit k mod 8 of byte
// k div 8; field bit i is buffer bit startBit + i. A field satisfies startBit >= 0,
// 1 <= length <= 64 and (startBit mod 8) + length <= 64, so it touches at most 8 bytes.
namespace Core::Util {

// Writes the field as a little-endian unsigned integer of (length + 7) / 8 bytes to
// destination; bits above the field are 0. The pointer forms trust the caller for the
// buffer's length.
void BitCopy(const uint8_t* source, uint8_t* destination, int startBit, int length);
// Stores the low length bits of value (sign-extended to 64 bits) into the field; every other
// bit keeps its value.
void BitWrite(int32_t value, uint8_t* buffer, int startBit, int length);

// Checked forms for buffers of known length: a field outside the limits or beyond the buffer
// throws std::out_of_range and touches nothing.
void BitCopy(std::span<const uint8_t> source, std::span<uint8_t> destination, int startBit, int length);
void BitWrite(int32_t value, std::span<uint8_t> buffer, int startBit, int length);

} // namespace Core::Util
