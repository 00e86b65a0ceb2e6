#pragma once

#include "Communication/DatagramPoint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TCPIP {

// The transport protocols the followers follow, by their IP protocol numbers.
enum class IPProtocol : int32_t { TCP = 6, UDP = 17 };

// One IP datagram seen in a stack's traffic. A routing-layer point holds an IPv4 or IPv6 header
// and the IP payload; a transport-layer point a UDP or TCP header (empty for TCP stream data) and
// the transport payload. The point is linked below the points it was made from, at level
// NetworkPDU, so it leads back to its frames and takes their latest timestamp.
//
// Answers "eth.payload" (the whole datagram: one view when header and payload lie back to back
// in one buffer, else a fresh copy), "IsRoutingLayer" (1 or 0), "Header" and "Payload". Built
// complete by New; no lock, like every point.
class IPDatagramPoint : public Communication::DatagramPoint {
public:
	// Throws what linking throws (a point no longer shared).
	static Runtime::Consuming<IPDatagramPoint> New(Direction direction,
	                                               const std::vector<std::shared_ptr<Runtime::Point>>& upstreams,
	                                               Core::BytesView header, Core::BytesView payload,
	                                               bool isRoutingLayer);

	void GetAvailableAttributes(AttributeMap& out) const override;
	using DatagramPoint::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override;

	bool IsRoutingLayer() const noexcept { return routingLayer; }

	IPDatagramPoint(Direction direction, Core::BytesView header, Core::BytesView payload, bool isRoutingLayer)
	    : DatagramPoint(direction, Runtime::PointLevel::NetworkPDU, std::move(header), std::move(payload)),
	      routingLayer(isRoutingLayer) {}

private:
	const bool routingLayer;
};

} // namespace TCPIP
