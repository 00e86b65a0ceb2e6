#pragma once

// Helpers shared by the units of the embedded stack; not part of its interface.

#include "TCPIP/FNETStack/FNETStack.h"

#include <algorithm>
#include <cassert>
#include <cstring>

// Internal operations expect the stack lock held by their caller.
#define FNET_ASSERT_LOCKED(context) assert(TCPIP::FNETStack::LockHeld(context))

namespace TCPIP::FNETInternal {

inline uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void Write16(uint8_t* p, uint32_t v) {
	p[0] = static_cast<uint8_t>(v >> 8);
	p[1] = static_cast<uint8_t>(v);
}
// IPv4 addresses stay in network order: these load and store the 4 bytes as they are.
inline uint32_t LoadAddress(const uint8_t* p) {
	uint32_t v;
	std::memcpy(&v, p, 4);
	return v;
}
inline void StoreAddress(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// Host-order value of a network-order IPv4 address, for range tests.
inline uint32_t HostOrder(uint32_t networkOrder) { return __builtin_bswap32(networkOrder); }
inline bool Ip4IsMulticast(uint32_t networkOrder) { return (HostOrder(networkOrder) >> 28) == 0xE; }
inline bool Ip4InLinkLocal(uint32_t networkOrder) { return (HostOrder(networkOrder) >> 16) == 0xA9FE; }
inline uint32_t Ip4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
	const uint8_t bytes[4] = {a, b, c, d};
	return LoadAddress(bytes);
}

inline bool Ip6IsUnspecified(const uint8_t* address) {
	static constexpr uint8_t zero[16] = {};
	return std::memcmp(address, zero, 16) == 0;
}

// Answers a 4-byte integer option value: 0, or InvalidArgument for a buffer shorter than 4.
inline int PutOptionValue(uint32_t result, void* value, uint64_t* length) {
	if (value == nullptr || length == nullptr || *length < 4)
		return FNETStack::InvalidArgument;
	std::memcpy(value, &result, 4);
	*length = 4;
	return 0;
}

constexpr uint8_t BroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// One line in the process log under the stack's tag.
void LogWarning(const char* message);

} // namespace TCPIP::FNETInternal
