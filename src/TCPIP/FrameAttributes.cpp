#include "TCPIP/FrameAttributes.h"

#include "Communication/PDUPoint.h"
#include "Frames/FrameType.h"
#include "Runtime/FieldNames.h"

#include <memory>
#include <vector>

namespace TCPIP::FrameAttributes {

namespace {

const Core::Tag EthType{"eth.type"};
const Core::Tag EthPayload{"eth.payload"};

} // namespace

std::optional<Core::BytesView> EthernetPacket(const Runtime::Point& point, uint16_t etherType) {
	if (point.PointDirection() != Runtime::Point::Direction::Receive ||
	    point.Level().primary != Runtime::PointLevel::DataLinkPDU)
		return std::nullopt;
	const auto wire = point.GetAttribute(Runtime::FieldNames::WireType);
	const auto* wireType = wire.GetNumeric();
	if (!wireType || *wireType != Core::Numeric(int32_t{Frames::FrameType::Ethernet}))
		return std::nullopt;
	if (!dynamic_cast<const Communication::DataLinkPDUPoint*>(&point))
		return std::nullopt;
	const auto type = point.GetAttribute(EthType);
	const auto* typeNumber = type.GetNumeric();
	if (!typeNumber || *typeNumber != Core::Numeric(uint16_t{etherType}))
		return std::nullopt;
	const auto payload = point.GetAttribute(EthPayload);
	const auto* number = payload.GetNumeric();
	if (!number)
		return std::nullopt;
	auto bytes = std::make_shared<std::vector<uint8_t>>();
	if (const auto* big = std::get_if<Core::Bignum>(static_cast<const Core::NumericValue*>(number))) {
		bytes->resize(static_cast<std::size_t>(big->Size()));
		big->WriteInto(bytes->data());
	} else {
		*bytes = number->To<Core::Bignum>().ToBigEndianBytes();
	}
	return Core::BytesView(std::shared_ptr<const std::vector<uint8_t>>(std::move(bytes)));
}

std::optional<uint16_t> UInt16(const Runtime::Point& point, const Core::Tag& tag) {
	const auto value = point.GetAttribute(tag);
	const auto* number = value.GetNumeric();
	if (!number)
		return std::nullopt;
	return number->To<uint16_t>();
}

std::optional<Core::IPAddress> Address(const Runtime::Point& point, const Core::Tag& tag) {
	const auto value = point.GetAttribute(tag);
	if (const auto* address = value.GetIPAddress())
		return *address;
	return std::nullopt;
}

} // namespace TCPIP::FrameAttributes
