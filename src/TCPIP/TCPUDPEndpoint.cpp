#include "TCPIP/TCPUDPEndpoint.h"

#include "TCPIP/FrameAttributes.h"

namespace TCPIP {

bool TCPUDPEndpoint::operator==(const TCPUDPEndpoint& other) const {
	return Version == other.Version && Proto == other.Proto && SourceAddress == other.SourceAddress &&
	       SourcePort == other.SourcePort && DestinationAddress == other.DestinationAddress &&
	       DestinationPort == other.DestinationPort;
}

bool TCPUDPEndpoint::operator<(const TCPUDPEndpoint& other) const {
	if (Version != other.Version)
		return Version < other.Version;
	if (Proto != other.Proto)
		return static_cast<int32_t>(Proto) < static_cast<int32_t>(other.Proto);
	if (int c = FrameAttributes::Compare(SourceAddress, SourcePort, other.SourceAddress, other.SourcePort); c != 0)
		return c < 0;
	return FrameAttributes::Compare(DestinationAddress, DestinationPort, other.DestinationAddress,
	                                other.DestinationPort) < 0;
}

std::string TCPUDPEndpoint::ToString() const {
	return SourceAddress.ToString(SourcePort) + " => " + DestinationAddress.ToString(DestinationPort);
}

} // namespace TCPIP
