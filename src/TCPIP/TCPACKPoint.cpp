#include "TCPIP/TCPACKPoint.h"

#include "Communication/PDUPoint.h"
#include "Runtime/FieldNames.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <stdexcept>

namespace TCPIP {

namespace Tags = Runtime::FieldNames;

Runtime::Consuming<TCPACKPoint> TCPACKPoint::New(Direction direction,
                                                 const std::vector<std::shared_ptr<Runtime::Point>>& upstreams,
                                                 std::shared_ptr<TCPUDPEndpoint> endpoint) {
	return Communication::Detail::NewLinkedPoint<TCPACKPoint, TCPACKPoint>(upstreams, direction, std::move(endpoint));
}

TCPACKPoint::TCPACKPoint(Direction direction, std::shared_ptr<TCPUDPEndpoint> endpoint)
    : Runtime::Point(direction, Runtime::PointLevel::NetworkPDU, nullptr), endpoint(std::move(endpoint)) {
	if (!this->endpoint)
		throw std::runtime_error("Can't make a TCPACKPoint with a null endpoint");
}

void TCPACKPoint::GetAvailableAttributes(AttributeMap& out) const {
	Runtime::Point::GetAvailableAttributes(out);
	out[Tags::ShortName] = AttributeRecord::MakeBuiltIn(true);
	out[Tags::Payload] = AttributeRecord::MakeBuiltIn(true);
	out.erase(Tags::Header); // answered, always empty
}

Runtime::Value TCPACKPoint::GetAttribute(const Core::Tag& type) const {
	if (type == Tags::ShortName)
		return Runtime::Value(endpoint->ToString() + " (TCP)");
	if (type == Tags::Payload)
		return Runtime::Value("ACK");
	if (type == Tags::Header)
		return {};
	return Runtime::Point::GetAttribute(type);
}

} // namespace TCPIP
