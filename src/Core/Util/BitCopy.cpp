#include "Core/Util/BitCopy.h"

#include <cassert>
#include <stdexcept>

namespace Core::Util {

namespace {

bool ValidField(int startBit, int length) noexcept {
	return startBit >= 0 && length >= 1 && length <= 64 && (startBit % 8) + length <= 64;
}

// Bytes firstByte..lastByte as a word, firstByte least significant.
uint64_t Load(const uint8_t* bytes, int firstByte, int lastByte) noexcept {
	uint64_t word = 0;
	for (int i = lastByte; i >= firstByte; --i)
		word = word << 8 | bytes[i];
	return word;
}

uint64_t Mask(int length) noexcept { return length == 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1; }

void CheckField(size_t bufferSize, int startBit, int length) {
	if (!ValidField(startBit, length) || (static_cast<size_t>(startBit) + length + 7) / 8 > bufferSize)
		throw std::out_of_range("Bit field beyond the buffer");
}

} // namespace

void BitCopy(const uint8_t* source, uint8_t* destination, int startBit, int length) {
	assert(ValidField(startBit, length));
	int firstByte = startBit / 8, lastByte = (startBit + length - 1) / 8;
	uint64_t word = (Load(source, firstByte, lastByte) >> (startBit % 8)) & Mask(length);
	for (int i = 0, n = (length + 7) / 8; i < n; ++i, word >>= 8)
		destination[i] = static_cast<uint8_t>(word);
}

void BitWrite(int32_t value, uint8_t* buffer, int startBit, int length) {
	assert(ValidField(startBit, length));
	int firstByte = startBit / 8, lastByte = (startBit + length - 1) / 8, shift = startBit % 8;
	uint64_t mask = Mask(length) << shift;
	uint64_t word = Load(buffer, firstByte, lastByte);
	word = (word & ~mask) | ((static_cast<uint64_t>(static_cast<int64_t>(value)) << shift) & mask);
	for (int i = firstByte; i <= lastByte; ++i, word >>= 8)
		buffer[i] = static_cast<uint8_t>(word);
}

void BitCopy(std::span<const uint8_t> source, std::span<uint8_t> destination, int startBit, int length) {
	CheckField(source.size(), startBit, length);
	if (destination.size() < static_cast<size_t>(length + 7) / 8)
		throw std::out_of_range("Bit field beyond the buffer");
	BitCopy(source.data(), destination.data(), startBit, length);
}

void BitWrite(int32_t value, std::span<uint8_t> buffer, int startBit, int length) {
	CheckField(buffer.size(), startBit, length);
	BitWrite(value, buffer.data(), startBit, length);
}

} // namespace Core::Util
