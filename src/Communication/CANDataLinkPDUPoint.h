#pragma once

#include "Communication/PDUPoint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Frames {
class CANFrame;
}

namespace Communication {

// The data-link point of a CAN or CAN FD frame: the first point of every received CAN frame and
// the point from which a transmitted CAN frame is built. A point made for a frame answers the
// CAN attributes ("ArbID", "Header", "DLC", "IsRemote", "IsExtended", "IsCANFD",
// "BaudrateSwitch") from that frame; a frameless point (made below upstream points) answers
// them from its upstream points until Frame() builds its frame from them, once. "WireType" is
// always 2. It reports itself as a CANDataLinkPDUPoint.
//
// Threads: a finished point may be read from any thread; the first Frame() of a frameless
// point is built under a lock of the point and published once, so concurrent callers get the
// same frame.
class CANDataLinkPDUPoint : public DataLinkPDUPoint {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(CANDataLinkPDUPoint); }
	const void* GetMostDerived() const override { return this; }

	// The point of an existing frame, sharing it (its bytes are the payload).
	static Runtime::Consuming<CANDataLinkPDUPoint> New(Direction direction, const std::shared_ptr<Controller>& controller,
	                                                   const std::shared_ptr<Frames::CANFrame>& frame);
	// The point of a frame made from the fields (the data is copied). Without isExtended,
	// identifiers from 0x800 count as extended; without dlc the DLC is derived from the data
	// length ("Invalid CAN Data Length " + length when there is none). Nothing else is checked.
	static Runtime::Consuming<CANDataLinkPDUPoint> New(Direction direction, const std::shared_ptr<Controller>& controller,
	                                                   uint32_t arbID, Core::BytesView data, bool isCANFD,
	                                                   bool baudrateSwitch, std::optional<bool> isExtended = std::nullopt,
	                                                   std::optional<uint8_t> dlc = std::nullopt, bool isRemote = false);
	// A frameless point linked below the upstream points, taking the one bytes "Payload" among
	// them ("Got more than one payload from the given upstream points" / "Couldn't get a payload
	// for the CANDataLinkPDUPoint from the given upstream points").
	static Runtime::Consuming<CANDataLinkPDUPoint> New(Direction direction, const std::shared_ptr<Controller>& controller,
	                                                   const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints);

protected:
	using DataLinkPDUPoint::DataLinkPDUPoint;
};

} // namespace Communication
