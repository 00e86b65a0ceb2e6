#pragma once
// Reading what the dissector processor of an Ethernet controller's stack put on a point: the
// IP packet of a received Ethernet frame point, and the protocol, addresses and ports of a
// datagram point. Shared by the followers and the IP discovery processor.

#include "Core/BytesView.h"
#include "Core/IPAddress.h"
#include "Runtime/Point.h"

#include <cstdint>
#include <optional>

namespace TCPIP::FrameAttributes {

// The packet bytes of a received Ethernet data-link point whose "eth.type" is etherType: the
// big-endian magnitude of its numeric "eth.payload", in a new buffer the view owns. Empty for
// any other point. A floating "eth.payload" throws Core::Numeric::InvalidCastException.
std::optional<Core::BytesView> EthernetPacket(const Runtime::Point& point, uint16_t etherType);

// The attribute as an unsigned 16-bit number: empty unless it is a number, the checked cast's
// error (Core::Numeric::NarrowingCastException) when it does not fit.
std::optional<uint16_t> UInt16(const Runtime::Point& point, const Core::Tag& tag);

// The attribute when it holds an IP address.
std::optional<Core::IPAddress> Address(const Runtime::Point& point, const Core::Tag& tag);

// Three-way order of two address-and-port pairs: the address (Core::IPAddress::Compare), then
// the port.
inline int Compare(const Core::IPAddress& a, uint16_t aPort, const Core::IPAddress& b, uint16_t bPort) noexcept {
	if (int c = a.Compare(b); c != 0)
		return c;
	return aPort == bPort ? 0 : aPort < bPort ? -1 : 1;
}

inline uint16_t Word(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Long(const uint8_t* p) noexcept {
	return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

} // namespace TCPIP::FrameAttributes
