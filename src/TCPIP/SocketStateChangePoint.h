#pragma once

#include "Runtime/Point.h"
#include "TCPIP/Follower.h"

#include <memory>
#include <vector>

namespace TCPIP {

struct TCPUDPEndpoint;

// One change in the state of a followed connection: opened or detected, closed, or failed.
// "ShortName" is the endpoint's text with " (TCP)" or " (UDP)" and " State Changed"; "Payload"
// the change ("Opened/Detected", "Closed", "Error", "Unknown"); "Header" is always empty. Never
// interesting itself. Built complete by New; no lock.
class SocketStateChangePoint : public Runtime::Point {
public:
	// A null endpoint throws std::runtime_error.
	static Runtime::Consuming<SocketStateChangePoint> New(Direction direction,
	                                                      const std::vector<std::shared_ptr<Runtime::Point>>& upstreams,
	                                                      Follower::ConnectionStateChange state,
	                                                      std::shared_ptr<TCPUDPEndpoint> endpoint);
	SocketStateChangePoint(Direction direction, Follower::ConnectionStateChange state,
	                       std::shared_ptr<TCPUDPEndpoint> endpoint);

	void GetAvailableAttributes(AttributeMap& out) const override;
	using Runtime::Point::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override;
	Interesting GetInteresting() const override { return Interesting::No; }

	Follower::ConnectionStateChange State() const noexcept { return state; }
	const std::shared_ptr<TCPUDPEndpoint>& Endpoint() const noexcept { return endpoint; }

private:
	const Follower::ConnectionStateChange state;
	const std::shared_ptr<TCPUDPEndpoint> endpoint;
};

} // namespace TCPIP
