#include "Core/Util/BitCopy.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <stdexcept>

using Core::Util::BitCopy;
using Core::Util::BitWrite;

namespace {

using Buffer = std::array<uint8_t, 16>;

bool GetBit(const uint8_t* b, int k) { return (b[k / 8] >> (k % 8)) & 1; }
void PutBit(uint8_t* b, int k, bool v) {
	b[k / 8] = static_cast<uint8_t>(v ? b[k / 8] | (1 << (k % 8)) : b[k / 8] & ~(1 << (k % 8)));
}

TEST(BitCopy, Examples) {
	const uint8_t abcd[] = {0xAB, 0xCD};
	uint8_t out[2] = {0x55, 0x55};
	BitCopy(abcd, out, 4, 8);
	EXPECT_EQ(out[0], 0xDA);
	EXPECT_EQ(out[1], 0x55); // exactly one byte written
	BitCopy(abcd, out, 7, 2);
	EXPECT_EQ(out[0], 0x3); // bit 7 of byte 0, then bit 0 of byte 1
	const uint8_t ones[] = {0xFF, 0xFF, 0xFF};
	BitCopy(ones, out, 0, 12);
	EXPECT_EQ(out[1], 0x0F);

	uint8_t ff[] = {0xFF, 0xFF};
	BitWrite(0, ff, 4, 8);
	EXPECT_EQ(ff[0], 0x0F);
	EXPECT_EQ(ff[1], 0xF0);
	uint8_t zero[] = {0x00};
	BitWrite(-1, zero, 3, 4);
	EXPECT_EQ(zero[0], 0x78);
	uint8_t b[] = {0x00};
	BitWrite(511, b, 0, 8);
	EXPECT_EQ(b[0], 0xFF);
	uint8_t wide[5] = {};
	BitWrite(-2, wide, 0, 40);
	EXPECT_EQ(wide[4], 0xFF); // bits 32 and up copy bit 31
	EXPECT_EQ(wide[0], 0xFE);
}

// Every field within the limits, against a bit-by-bit reference.
TEST(BitCopy, MatchesABitLoopForEveryField) {
	std::mt19937 random(7);
	for (int startBit = 0; startBit < 64; ++startBit) {
		for (int length = 1; length <= 64 && (startBit % 8) + length <= 64; ++length) {
			Buffer source, out, reference;
			for (auto& byte : source)
				byte = static_cast<uint8_t>(random());
			out.fill(0xA5);
			reference.fill(0xA5);
			for (int i = 0; i < (length + 7) / 8 * 8; ++i)
				PutBit(reference.data(), i, i < length && GetBit(source.data(), startBit + i));
			BitCopy(source.data(), out.data(), startBit, length);
			ASSERT_EQ(out, reference) << "BitCopy " << startBit << " " << length;

			auto value = static_cast<int32_t>(random());
			Buffer written = source;
			reference = source;
			for (int i = 0; i < length; ++i)
				PutBit(reference.data(), startBit + i, (static_cast<int64_t>(value) >> i) & 1);
			BitWrite(value, written.data(), startBit, length);
			ASSERT_EQ(written, reference) << "BitWrite " << startBit << " " << length;
		}
	}
}

TEST(BitCopy, CheckedFormsRefuseFieldsBeyondTheBuffer) {
	std::array<uint8_t, 2> buffer{0x12, 0x34};
	std::array<uint8_t, 8> out{};
	BitCopy(std::span<const uint8_t>(buffer), out, 8, 8);
	EXPECT_EQ(out[0], 0x34);
	EXPECT_THROW(BitCopy(std::span<const uint8_t>(buffer), out, 9, 8), std::out_of_range);
	EXPECT_THROW(BitCopy(std::span<const uint8_t>(buffer), std::span<uint8_t>(out).first(1), 0, 9), std::out_of_range);
	EXPECT_THROW(BitWrite(1, buffer, 4, 61), std::out_of_range);
	EXPECT_THROW(BitWrite(1, buffer, -1, 1), std::out_of_range);
	EXPECT_THROW(BitWrite(1, buffer, 0, 0), std::out_of_range);
	BitWrite(1, buffer, 15, 1);
	EXPECT_EQ(buffer[1], 0xB4);
}

} // namespace
