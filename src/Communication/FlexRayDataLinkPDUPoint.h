#pragma once

#include "Communication/PDUPoint.h"

#include <memory>

namespace Frames {
class FlexRayFrame;
}

namespace Communication {

// The data-link point of a received FlexRay frame.
class FlexRayDataLinkPDUPoint : public DataLinkPDUPoint {
public:
	// The receive point of the frame, in its consuming handle.
	static Runtime::Consuming<FlexRayDataLinkPDUPoint> New(const std::shared_ptr<Controller>& controller,
	                                                       const std::shared_ptr<Frames::FlexRayFrame>& frame);

protected:
	using DataLinkPDUPoint::DataLinkPDUPoint;
};

} // namespace Communication
