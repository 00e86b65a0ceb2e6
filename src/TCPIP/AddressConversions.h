#pragma once
// Conversions between Core::IPAddress and the address forms of the embedded stack: an IPv4
// address is one 32-bit word whose bytes in memory are the address bytes in wire order (never
// byte-swapped), an IPv6 address 16 bytes in wire order. Pure functions; none fails.

#include "Core/IPAddress.h"

#include <array>
#include <cstdint>

namespace TCPIP {

// An IPv4 address whose bytes are the word's four bytes in memory order.
Core::IPAddress AddressFromStackIPv4(uint32_t word) noexcept;
// An IPv6 address of the sixteen bytes.
Core::IPAddress AddressFromStackIPv6(const uint8_t* bytes) noexcept;
// The last four of the address's sixteen bytes, whatever its version.
uint32_t AddressToStackIPv4(const Core::IPAddressBase& address) noexcept;
// The address's sixteen bytes: for an IPv4 address its 64:ff9b::/96 form.
std::array<uint8_t, 16> AddressToStackIPv6(const Core::IPAddressBase& address) noexcept;

} // namespace TCPIP
