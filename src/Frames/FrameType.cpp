#include "Frames/FrameType.h"

#include <ostream>

namespace Frames {

const char* FrameType::TypeToString(Enum e) noexcept {
	switch (static_cast<uint16_t>(e)) {
	case CAN:
		return "CAN";
	case LIN:
		return "LIN";
	case FlexRay:
		return "FlexRay";
	case MOST:
		return "MOST";
	case Ethernet:
		return "Ethernet";
	case ISO9141:
		return "ISO 9141-2";
	case I2C:
		return "I\xC2\xB2" "C";
	case A2B:
		return "A\xC2\xB2" "B";
	case SPI:
		return "SPI";
	case MDIO:
		return "MDIO";
	case Unknown:
		return "Unknown";
	default:
		return "Undefined";
	}
}

std::ostream& operator<<(std::ostream& out, const FrameType& type) {
	return out << type.ToString();
}

} // namespace Frames
