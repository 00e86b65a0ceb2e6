#pragma once

#include "Communication/BufferUpdatePoint.h"
#include "Core/BytesView.h"

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

namespace Communication {

class Controller;

// A FlexRay transmission as the stack carries it: the request that a controller load new content
// into the transmit buffer of one slot (with its cycle filter, update mode and frame flags)
// instead of sending a frame at once. The ECU turns it into a Frames::FlexRayTransmitBufferUpdate
// through NetworkEvent() and hands that to the point's controller.
//
// The point answers "Payload", "WireType" (4), "BaseCycle", "CycleRepetition", "UpdateMode",
// "SlotID", the five frame flags (0 or 1) and "Header" ("<base> | <repetition>"). It has no
// channel: the update it makes always names channel A.
//
// Immutable after New apart from the point machinery (links, consumers, flags); readable from
// any thread without a lock.
class FlexRayBufferUpdatePoint : public BufferUpdatePoint {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(FlexRayBufferUpdatePoint); }
	const void* GetMostDerived() const override { return this; }

	// A transmit point at the data-link level, linked below the upstream points (taking their
	// timestamp and level), in its consuming handle. updateMode is a
	// Frames::FlexRayTransmitBufferUpdate::Mode value.
	static Runtime::Consuming<FlexRayBufferUpdatePoint>
	New(const std::weak_ptr<Controller>& controller, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	    Core::BytesView payload, uint8_t baseCycle, uint8_t cycleRepetition, uint8_t updateMode, uint16_t slotID,
	    bool isDynamicFrame, bool isNetworkManagement, bool isKeySlot, bool isSyncFrame, bool isStartupFrame);

	virtual uint8_t BaseCycle() const = 0;
	virtual uint8_t CycleRepetition() const = 0;
	virtual uint8_t UpdateMode() const = 0;
	virtual uint16_t SlotID() const = 0;
	virtual bool IsNetworkManagement() const = 0;
	virtual bool IsKeySlot() const = 0;
	virtual bool IsSyncFrame() const = 0;
	virtual bool IsStartupFrame() const = 0;
	virtual bool IsDynamicFrame() const = 0;

protected:
	using BufferUpdatePoint::BufferUpdatePoint;
};

} // namespace Communication
