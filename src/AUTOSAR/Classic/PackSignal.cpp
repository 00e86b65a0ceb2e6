#include "AUTOSAR/Classic/PackSignal.h"

#include <bit>
#include <cstring>

namespace AUTOSAR::Classic {

static_assert(std::endian::native == std::endian::little, "the windows below assume a little-endian host");

namespace {

template <typename T>
[[gnu::always_inline]] inline uint64_t Word(const uint8_t* p) {
	T v;
	std::memcpy(&v, p, sizeof v);
	return v;
}

// The touched bytes (1 to 8) as one little-endian word, and back; fixed-size copies, so no
// byte past the window is read or written. The word is assembled in registers: a narrow copy
// into a wider zeroed variable in memory would stall the load that reads it back.
[[gnu::always_inline]] inline uint64_t Load(const uint8_t* p, int n) {
	switch (n) {
	case 1: return p[0];
	case 2: return Word<uint16_t>(p);
	case 3: return Word<uint16_t>(p) | uint64_t(p[2]) << 16;
	case 4: return Word<uint32_t>(p);
	case 5: return Word<uint32_t>(p) | uint64_t(p[4]) << 32;
	case 6: return Word<uint32_t>(p) | Word<uint16_t>(p + 4) << 32;
	case 7: return Word<uint32_t>(p) | Word<uint16_t>(p + 4) << 32 | uint64_t(p[6]) << 48;
	default: return Word<uint64_t>(p);
	}
}

[[gnu::always_inline]] inline void Store(uint8_t* p, int n, uint64_t w) {
	auto put = [p](int at, auto v) { std::memcpy(p + at, &v, sizeof v); };
	switch (n) {
	case 1: p[0] = static_cast<uint8_t>(w); break;
	case 2: put(0, static_cast<uint16_t>(w)); break;
	case 3: put(0, static_cast<uint16_t>(w)), p[2] = static_cast<uint8_t>(w >> 16); break;
	case 4: put(0, static_cast<uint32_t>(w)); break;
	case 5: put(0, static_cast<uint32_t>(w)), p[4] = static_cast<uint8_t>(w >> 32); break;
	case 6: put(0, static_cast<uint32_t>(w)), put(4, static_cast<uint16_t>(w >> 32)); break;
	case 7:
		put(0, static_cast<uint32_t>(w)), put(4, static_cast<uint16_t>(w >> 32));
		p[6] = static_cast<uint8_t>(w >> 48);
		break;
	default: put(0, w); break;
	}
}

// The same window read as a big-endian word of 8 * n bits (first byte most significant).
[[gnu::always_inline]] inline uint64_t LoadBig(const uint8_t* p, int n) {
	return __builtin_bswap64(Load(p, n)) >> (64 - 8 * n);
}

[[gnu::always_inline]] inline void StoreBig(uint8_t* p, int n, uint64_t w) {
	Store(p, n, __builtin_bswap64(w << (64 - 8 * n)));
}

uint64_t Mask(int width) {
	return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

// Fields that do not fit one 8-byte window (more than 56 bits at an unaligned start) touch
// exactly nine bytes: read them as one 72-bit word (little-endian, or big-endian with the first
// byte most significant) and merge under a mask.
using Wide = unsigned __int128;

[[gnu::always_inline]] inline Wide LoadWide(const uint8_t* p, int bigEndian) {
	const uint64_t low = Word<uint64_t>(p);
	if (bigEndian)
		return Wide(__builtin_bswap64(low)) << 8 | p[8];
	return Wide(p[8]) << 64 | low;
}

[[gnu::always_inline]] inline void StoreWide(uint8_t* p, int bigEndian, Wide w) {
	uint64_t low;
	if (bigEndian) {
		low = __builtin_bswap64(static_cast<uint64_t>(w >> 8));
		p[8] = static_cast<uint8_t>(w);
	} else {
		low = static_cast<uint64_t>(w);
		p[8] = static_cast<uint8_t>(w >> 64);
	}
	std::memcpy(p, &low, 8);
}

// The shift of a field inside the 72-bit word.
int WideShift(int width, int bigEndian, int offset) {
	return bigEndian ? 72 - offset - width : offset;
}

void PackWide(int width, int bigEndian, int position, uint8_t* data, uint64_t raw) {
	uint8_t* p = data + position / 8;
	const int shift = WideShift(width, bigEndian, position % 8);
	const Wide mask = Wide(Mask(width)) << shift;
	StoreWide(p, bigEndian, (LoadWide(p, bigEndian) & ~mask) | (Wide(raw & Mask(width)) << shift));
}

uint64_t UnpackWide(int width, int bigEndian, int position, const uint8_t* data) {
	const int shift = WideShift(width, bigEndian, position % 8);
	return static_cast<uint64_t>(LoadWide(data + position / 8, bigEndian) >> shift) & Mask(width);
}

} // namespace

void PackSignal(int width, int bigEndian, int position, uint8_t* data, uint64_t raw) {
	if (width <= 0)
		return;
	if (width > 64)
		width = 64;
	const int offset = position % 8;
	if (offset + width > 64)
		return PackWide(width, bigEndian, position, data, raw);
	uint8_t* p = data + position / 8;
	const int n = (offset + width + 7) / 8;
	const uint64_t value = raw & Mask(width);
	if (bigEndian) {
		const int shift = 8 * n - offset - width;
		const uint64_t mask = Mask(width) << shift;
		StoreBig(p, n, (LoadBig(p, n) & ~mask) | (value << shift));
	} else {
		const uint64_t mask = Mask(width) << offset;
		Store(p, n, (Load(p, n) & ~mask) | (value << offset));
	}
}

uint64_t UnpackSignalRaw(int width, int bigEndian, int position, const uint8_t* data) {
	if (width <= 0)
		return 0;
	if (width > 64)
		width = 64;
	const int offset = position % 8;
	if (offset + width > 64)
		return UnpackWide(width, bigEndian, position, data);
	const uint8_t* p = data + position / 8;
	const int n = (offset + width + 7) / 8;
	if (bigEndian)
		return (LoadBig(p, n) >> (8 * n - offset - width)) & Mask(width);
	return (Load(p, n) >> offset) & Mask(width);
}

} // namespace AUTOSAR::Classic
