#pragma once

#include "Frames/NetworkEvent.h"
#include "Communication/PDUPoint.h"

#include <memory>

namespace Communication {

// A point that asks a controller to update its transmit buffer: the ECU
// takes its NetworkEvent and passes it to the point's controller's SubmitEvent.
class BufferUpdatePoint : public PDUPoint {
public:
	// The bus event for the controller, or nothing when it cannot be made.
	virtual std::shared_ptr<Frames::NetworkEvent> NetworkEvent() const = 0;

protected:
	BufferUpdatePoint(Direction direction, Runtime::PointLevel level,
	                  const std::shared_ptr<Runtime::Traceable>& traceable,
	                  const std::shared_ptr<Controller>& controller = nullptr, Core::BytesView payload = {})
	    : PDUPoint(direction, level, traceable, controller, std::move(payload)) {}
};

} // namespace Communication
