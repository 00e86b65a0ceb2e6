#include "AUTOSAR/Classic/PackSignal.h"

namespace AUTOSAR::Classic {

// Both layouts walk the touched bytes once (at most nine), merging each byte's share of the
// field under a mask; no loop runs over single bits.

void PackSignal(int width, int bigEndian, int position, uint8_t* data, uint64_t raw) {
	if (width <= 0)
		return;
	int remaining = width > 64 ? 64 : width;
	uint8_t* byte = data + position / 8;
	int offset = position % 8;
	if (bigEndian) {
		// Most significant bits first, from bit 7 - offset of the first byte downward.
		while (remaining > 0) {
			int n = 8 - offset < remaining ? 8 - offset : remaining;
			int shift = 8 - offset - n;
			unsigned mask = ((1u << n) - 1u) << shift;
			unsigned bits = static_cast<unsigned>((raw >> (remaining - n)) & ((1u << n) - 1u)) << shift;
			*byte = static_cast<uint8_t>((*byte & ~mask) | bits);
			remaining -= n;
			offset = 0;
			++byte;
		}
		return;
	}
	// Least significant bits first, from bit `offset` of the first byte upward.
	while (remaining > 0) {
		int n = 8 - offset < remaining ? 8 - offset : remaining;
		unsigned mask = ((1u << n) - 1u) << offset;
		unsigned bits = static_cast<unsigned>(raw & ((1u << n) - 1u)) << offset;
		*byte = static_cast<uint8_t>((*byte & ~mask) | bits);
		raw = n < 64 ? raw >> n : 0;
		remaining -= n;
		offset = 0;
		++byte;
	}
}

uint64_t UnpackSignalRaw(int width, int bigEndian, int position, const uint8_t* data) {
	if (width <= 0)
		return 0;
	int remaining = width > 64 ? 64 : width;
	const uint8_t* byte = data + position / 8;
	int offset = position % 8;
	uint64_t raw = 0;
	if (bigEndian) {
		while (remaining > 0) {
			int n = 8 - offset < remaining ? 8 - offset : remaining;
			int shift = 8 - offset - n;
			raw = (raw << n) | ((*byte >> shift) & ((1u << n) - 1u));
			remaining -= n;
			offset = 0;
			++byte;
		}
		return raw;
	}
	int done = 0;
	while (remaining > 0) {
		int n = 8 - offset < remaining ? 8 - offset : remaining;
		raw |= static_cast<uint64_t>((*byte >> offset) & ((1u << n) - 1u)) << done;
		done += n;
		remaining -= n;
		offset = 0;
		++byte;
	}
	return raw;
}

} // namespace AUTOSAR::Classic
