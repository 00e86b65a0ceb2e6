#pragma once

#include "Frames/NetworkEvent.h"
#include "Runtime/Point.h"

#include <memory>

namespace Communication {

// A point that asks a controller to update its transmit buffer: the ECU
// takes its NetworkEvent and passes it to the point's controller's SubmitEvent.
//
// It belongs under Communication::PDUPoint, which does not exist yet: until it does, the base
// is Runtime::Point (re-basing it changes no operation).
class BufferUpdatePoint : public Runtime::Point {
public:
	// The bus event for the controller, or nothing when it cannot be made.
	virtual std::shared_ptr<Frames::NetworkEvent> NetworkEvent() const = 0;

protected:
	using Runtime::Point::Point;
};

} // namespace Communication
