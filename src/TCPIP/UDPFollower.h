#pragma once

#include "Communication/PointProcessor.h"

#include <memory>

namespace TCPIP {

// Watches for routing layer (IPv4 or IPv6) IPDatagramPoints and creates UDP layer
// IPDatagramPoints: a received routing-layer point whose "ip.proto" is 17 and whose payload
// holds at least the 8-byte UDP header becomes a transport-layer point with that header and the
// rest as payload, linked below it. The UDP length field and checksum are not read. No state and
// no lock: any thread may submit points; nothing is copied.
class UDPFollower : public Communication::PointProcessor {
public:
	static std::shared_ptr<UDPFollower> New();
};

} // namespace TCPIP
