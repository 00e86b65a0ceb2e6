#pragma once

#include "Communication/PDUPoint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Communication {

class CANController;

// The point of a CAN frame of the topology: one occurrence of a frame definition (its traceable) at
// level NetworkPDU. It holds the CAN fields it was given as optional values; an unset field is
// answered by the upstream points (the data-link point it was made below). "WireType" is
// always 2; "Header" is the own identifier in upper-case hex. It presents itself as a
// FramePoint. The fields are fixed at creation, so any thread may read a finished point.
class CANFramePoint : public FramePoint {
public:
	// A point of the frame definition linked below the upstream points. Without arbID the
	// upstream points must answer a numeric "ArbID" that fits 32 bits (checked, not stored):
	// "Can't create CANFramePoint with no direct or inherited upstream ArbID", or
	// Core::Numeric::NarrowingCastException. Without dlc the DLC comes from the data length
	// ("Invalid CAN Data Length " + length when there is none); with an arbID but no isExtended,
	// identifiers from 0x800 count as extended.
	static Runtime::Consuming<CANFramePoint> New(Direction direction,
	                                             const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                             const std::shared_ptr<CANController>& controller,
	                                             const std::shared_ptr<Runtime::Traceable>& frame, Core::BytesView data,
	                                             std::optional<uint32_t> arbID = std::nullopt,
	                                             std::optional<bool> isCANFD = std::nullopt,
	                                             std::optional<bool> baudrateSwitch = std::nullopt,
	                                             std::optional<bool> isExtended = std::nullopt,
	                                             std::optional<uint8_t> dlc = std::nullopt,
	                                             std::optional<bool> isRemote = std::nullopt);
	// Create a CANFramePoint not associated with a Traceable.
	static Runtime::Consuming<CANFramePoint> New(Direction direction, const std::shared_ptr<CANController>& controller,
	                                             uint32_t arbID, Core::BytesView data, bool isCANFD,
	                                             bool baudrateSwitch, std::optional<bool> isExtended = std::nullopt,
	                                             std::optional<uint8_t> dlc = std::nullopt, bool isRemote = false);

protected:
	using FramePoint::FramePoint;
};

} // namespace Communication
