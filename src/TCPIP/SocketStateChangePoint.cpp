#include "TCPIP/SocketStateChangePoint.h"

#include "Communication/PDUPoint.h"
#include "Runtime/FieldNames.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <stdexcept>

namespace TCPIP {

namespace Tags = Runtime::FieldNames;

Runtime::Consuming<SocketStateChangePoint> SocketStateChangePoint::New(
    Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreams,
    Follower::ConnectionStateChange state, std::shared_ptr<TCPUDPEndpoint> endpoint) {
	return Communication::Detail::NewLinkedPoint<SocketStateChangePoint, SocketStateChangePoint>(
	    upstreams, direction, state, std::move(endpoint));
}

SocketStateChangePoint::SocketStateChangePoint(Direction direction, Follower::ConnectionStateChange state,
                                               std::shared_ptr<TCPUDPEndpoint> endpoint)
    : Runtime::Point(direction, Runtime::PointLevel::NetworkPDU, nullptr), state(state), endpoint(std::move(endpoint)) {
	if (!this->endpoint)
		throw std::runtime_error("Can't make a SocketStateChangePoint with a null endpoint");
}

void SocketStateChangePoint::GetAvailableAttributes(AttributeMap& out) const {
	Runtime::Point::GetAvailableAttributes(out);
	out[Tags::ShortName] = AttributeRecord::MakeBuiltIn(true);
	out[Tags::Payload] = AttributeRecord::MakeBuiltIn(true);
	out.erase(Tags::Header); // answered, always empty
}

Runtime::Value SocketStateChangePoint::GetAttribute(const Core::Tag& type) const {
	if (type == Tags::ShortName) {
		auto name = endpoint->ToString();
		if (endpoint->Proto == IPProtocol::TCP)
			name += " (TCP)";
		else if (endpoint->Proto == IPProtocol::UDP)
			name += " (UDP)";
		return Runtime::Value(name + " State Changed");
	}
	if (type == Tags::Payload) {
		switch (state) {
		case Follower::ConnectionStateChange::OpenedOrDetected:
			return Runtime::Value("Opened/Detected");
		case Follower::ConnectionStateChange::Closed:
			return Runtime::Value("Closed");
		case Follower::ConnectionStateChange::Error:
			return Runtime::Value("Error");
		}
		return Runtime::Value("Unknown");
	}
	if (type == Tags::Header)
		return {};
	return Runtime::Point::GetAttribute(type);
}

} // namespace TCPIP
