#pragma once

#include "Core/IPAddress.h"
#include "TCPIP/IPDatagramPoint.h"

#include <cstdint>
#include <string>

namespace TCPIP {

// Represents a TCP/UDP endpoint identifier: one direction of one UDP or TCP conversation (IP
// version, protocol, sender and receiver). A plain value, always held in shared ownership and
// shared, not copied, when handed out, so a holder that changes a field changes it for every
// holder. The reverse direction is another endpoint. Ordered field by field in declaration
// order (addresses by Core::IPAddress::Compare); there is no hash.
struct TCPUDPEndpoint {
	Core::IPVersion Version = Core::IPVersion::NONE;
	IPProtocol Proto = static_cast<IPProtocol>(0);
	Core::IPAddress SourceAddress;
	uint16_t SourcePort = 0;
	Core::IPAddress DestinationAddress;
	uint16_t DestinationPort = 0;

	TCPUDPEndpoint() = default;
	TCPUDPEndpoint(Core::IPVersion version, IPProtocol proto, const Core::IPAddress& sourceAddress, uint16_t sourcePort,
	               const Core::IPAddress& destinationAddress, uint16_t destinationPort)
	    : Version(version), Proto(proto), SourceAddress(sourceAddress), SourcePort(sourcePort),
	      DestinationAddress(destinationAddress), DestinationPort(destinationPort) {}

	bool operator==(const TCPUDPEndpoint& other) const;
	bool operator<(const TCPUDPEndpoint& other) const;
	// "10.0.0.1:4000 => 10.0.0.2:53", "[2001:db8::1]:13400 => [2001:db8::2]:50123"; an empty
	// address gives an empty side (" => " for a default endpoint).
	std::string ToString() const;
};

} // namespace TCPIP
