#include "Frames/breltoFrames.h"

#include <stdexcept>

namespace Frames {

FrameType FrameTypeFromNetworkType(uint8_t networkType) noexcept {
	switch (networkType) {
	case 2:
	case 7:
	case 8:
		return FrameType::CAN;
	case 3:
		return FrameType::LIN;
	case 4:
		return FrameType::FlexRay;
	case 5:
		return FrameType::MOST;
	case 6:
	case 14:
		return FrameType::Ethernet;
	case 9:
		return FrameType::ISO9141;
	case 10:
		return FrameType::I2C;
	case 11:
		return FrameType::A2B;
	case 12:
		return FrameType::SPI;
	case 13:
		return FrameType::MDIO;
	default:
		return FrameType::Unknown;
	}
}

void ThrowInvalidMessageCast(const brelto::Message* message) {
	if (!message)
		throw std::runtime_error("Invalid cast to MESSAGETYPE : no message");
	const char* name = typeid(*message).name();
	if (*name == '*')
		++name;
	throw std::runtime_error(std::string("Invalid cast to MESSAGETYPE : ") + name);
}

FlexRaySymbol breltoFlexRayFrame::GetSymbol() const {
	const auto code = static_cast<uint32_t>(message->symbol);
	if (code > 3)
		throw std::runtime_error("Unknown symbol");
	return static_cast<FlexRaySymbol>(code);
}

FlexRayCRCStatus breltoFlexRayFrame::CRCStatusOf(brelto::FlexRayMessage::CRCStatus status) {
	const auto code = static_cast<uint32_t>(status);
	if (code > 2)
		throw std::runtime_error("Unknown status");
	return static_cast<FlexRayCRCStatus>(code);
}

FlexRayChannel breltoFlexRayFrame::GetChannel() const {
	switch (message->channel) {
	case brelto::FlexRayMessage::Channel::B:
		return FlexRayChannel::B;
	case brelto::FlexRayMessage::Channel::AB:
		return FlexRayChannel::AB;
	default:
		return FlexRayChannel::A;
	}
}

} // namespace Frames
