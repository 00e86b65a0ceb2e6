#pragma once

#include "Communication/DataLinkEventPoint.h"

#include <memory>

namespace Frames {
class CANErrorCountsEvent;
}

namespace Communication {

// The point of a CAN controller's error counts.
class CANErrorCountsPoint : public DataLinkEventPoint {
public:
	// The point of the event, in its consuming handle.
	static Runtime::Consuming<CANErrorCountsPoint> New(const std::shared_ptr<Controller>& controller,
	                                                   const std::shared_ptr<Frames::CANErrorCountsEvent>& event);

protected:
	using DataLinkEventPoint::DataLinkEventPoint;
};

} // namespace Communication
