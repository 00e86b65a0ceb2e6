#include "AUTOSAR/Classic/PackSignal.h"

#include <bit>
#include <cstring>

namespace AUTOSAR::Classic {

static_assert(std::endian::native == std::endian::little, "the windows below assume a little-endian host");

namespace {

// The touched bytes (1 to 8) as one little-endian word, and back; fixed-size copies, so no
// byte past the window is read or written.
[[gnu::always_inline]] inline uint64_t Load(const uint8_t* p, int n) {
	uint64_t w = 0;
	switch (n) {
	case 1: std::memcpy(&w, p, 1); break;
	case 2: std::memcpy(&w, p, 2); break;
	case 3: std::memcpy(&w, p, 3); break;
	case 4: std::memcpy(&w, p, 4); break;
	case 5: std::memcpy(&w, p, 5); break;
	case 6: std::memcpy(&w, p, 6); break;
	case 7: std::memcpy(&w, p, 7); break;
	default: std::memcpy(&w, p, 8); break;
	}
	return w;
}

[[gnu::always_inline]] inline void Store(uint8_t* p, int n, uint64_t w) {
	switch (n) {
	case 1: std::memcpy(p, &w, 1); break;
	case 2: std::memcpy(p, &w, 2); break;
	case 3: std::memcpy(p, &w, 3); break;
	case 4: std::memcpy(p, &w, 4); break;
	case 5: std::memcpy(p, &w, 5); break;
	case 6: std::memcpy(p, &w, 6); break;
	case 7: std::memcpy(p, &w, 7); break;
	default: std::memcpy(p, &w, 8); break;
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

// Fields that do not fit one 8-byte window (more than 56 bits at an unaligned start) walk their
// bytes, merging each byte's share under a mask.
void PackWide(int width, int bigEndian, int position, uint8_t* data, uint64_t raw) {
	int remaining = width;
	uint8_t* byte = data + position / 8;
	int offset = position % 8;
	while (remaining > 0) {
		int n = 8 - offset < remaining ? 8 - offset : remaining;
		int shift = bigEndian ? 8 - offset - n : offset;
		unsigned bits = bigEndian ? static_cast<unsigned>(raw >> (remaining - n)) : static_cast<unsigned>(raw);
		unsigned mask = ((1u << n) - 1u) << shift;
		*byte = static_cast<uint8_t>((*byte & ~mask) | ((bits << shift) & mask));
		if (!bigEndian)
			raw = n < 64 ? raw >> n : 0;
		remaining -= n;
		offset = 0;
		++byte;
	}
}

uint64_t UnpackWide(int width, int bigEndian, int position, const uint8_t* data) {
	int remaining = width;
	const uint8_t* byte = data + position / 8;
	int offset = position % 8;
	uint64_t raw = 0;
	int done = 0;
	while (remaining > 0) {
		int n = 8 - offset < remaining ? 8 - offset : remaining;
		if (bigEndian) {
			raw = (raw << n) | ((*byte >> (8 - offset - n)) & ((1u << n) - 1u));
		} else {
			raw |= static_cast<uint64_t>((*byte >> offset) & ((1u << n) - 1u)) << done;
			done += n;
		}
		remaining -= n;
		offset = 0;
		++byte;
	}
	return raw;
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
