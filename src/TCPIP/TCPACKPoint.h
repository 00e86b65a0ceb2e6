#pragma once

#include "Runtime/Point.h"

#include <memory>
#include <vector>

namespace TCPIP {

struct TCPUDPEndpoint;

// One pure acknowledgement seen on a followed TCP connection: "ShortName" is the endpoint's text
// and " (TCP)", "Payload" is "ACK", "Header" is always empty. Never interesting itself. Built
// complete by New; no lock.
class TCPACKPoint : public Runtime::Point {
public:
	// A null endpoint throws std::runtime_error.
	static Runtime::Consuming<TCPACKPoint> New(Direction direction,
	                                           const std::vector<std::shared_ptr<Runtime::Point>>& upstreams,
	                                           std::shared_ptr<TCPUDPEndpoint> endpoint);
	TCPACKPoint(Direction direction, std::shared_ptr<TCPUDPEndpoint> endpoint);

	void GetAvailableAttributes(AttributeMap& out) const override;
	using Runtime::Point::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override;
	Interesting GetInteresting() const override { return Interesting::No; }

	const std::shared_ptr<TCPUDPEndpoint>& Endpoint() const noexcept { return endpoint; }

private:
	const std::shared_ptr<TCPUDPEndpoint> endpoint;
};

} // namespace TCPIP
