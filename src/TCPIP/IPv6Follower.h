#pragma once

#include "Communication/PointProcessor.h"

#include <memory>

namespace TCPIP {

// A PointProcessor which creates IPDatagramPoints from IPv6 traffic: every received Ethernet
// frame point whose "eth.type" is 0x86DD becomes a routing-layer point with the fixed 40-byte
// header (RFC 8200) and the payload cut to "ipv6.len" (trailing padding dropped). Extension
// headers stay at the start of the payload; fragments are not reassembled.
//
// A packet under 40 bytes is dropped with "Packet was too small, dropped"; a point without
// "ipv6.len" is followed whole with "Packet had no ipv6.len and may be oversized" (both Warning,
// "IPv6 Follower"). No state and no lock: any thread may submit points.
class IPv6Follower : public Communication::PointProcessor {
public:
	static std::shared_ptr<IPv6Follower> New();
};

} // namespace TCPIP
