#pragma once

#include "Communication/PDUPoint.h"

#include <memory>

namespace Frames {
class CANFrame;
}

namespace Communication {

// The data-link point of a CAN or CAN FD frame.
class CANDataLinkPDUPoint : public DataLinkPDUPoint {
public:
	// The point of the frame, in its consuming handle.
	static Runtime::Consuming<CANDataLinkPDUPoint> New(Direction direction, const std::shared_ptr<Controller>& controller,
	                                                   const std::shared_ptr<Frames::CANFrame>& frame);

protected:
	using DataLinkPDUPoint::DataLinkPDUPoint;
};

} // namespace Communication
