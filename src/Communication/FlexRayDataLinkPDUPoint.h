#pragma once

#include "Communication/PDUPoint.h"

#include <memory>
#include <typeinfo>

namespace Frames {
class FlexRayFrame;
}

namespace Communication {

// The data-link point of a received FlexRay frame (or of a symbol seen instead of one): it
// carries the frame, shares its bytes as the payload and its timestamp, and shows the frame's
// header and status fields as attributes: "Cycle" (and "Header", its alias), "SlotID",
// "TSSLen", "FrameLen", "Symbol", "HeaderCRCStatus", "HeaderCRC", "CRCStatus", "FrameCRC",
// "Channel", the flags as 0 or 1, and "WireType" 4. Every value is read from the frame when
// asked. A receive point only: FlexRay transmissions are buffer updates.
//
// Immutable after New apart from the point machinery; readable from any thread without a lock.
class FlexRayDataLinkPDUPoint : public DataLinkPDUPoint {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(FlexRayDataLinkPDUPoint); }
	const void* GetMostDerived() const override { return this; }

	// The receive point of the frame, which must not be empty, in its consuming handle.
	static Runtime::Consuming<FlexRayDataLinkPDUPoint> New(const std::shared_ptr<Controller>& controller,
	                                                       const std::shared_ptr<Frames::FlexRayFrame>& frame);

	// The controller given to New, without taking a reference to it (for lookups on hot paths
	// that must not share a reference count between threads): its address, and a weak
	// reference that tells whether it still lives.
	const Controller* ControllerAddress() const noexcept { return controllerAddress; }
	const std::weak_ptr<Controller>& ControllerReference() const noexcept { return controllerReference; }
	// The frame given to New (which Frame() shares), without taking a reference to it.
	virtual const Frames::FlexRayFrame& ReceivedFrame() const noexcept = 0;

protected:
	FlexRayDataLinkPDUPoint(const std::shared_ptr<Controller>& controller, Core::BytesView payload)
	    : DataLinkPDUPoint(Direction::Receive, Runtime::PointLevel::DataLinkPDU, nullptr, controller, std::move(payload)),
	      controllerAddress(controller.get()), controllerReference(controller) {}

private:
	const Controller* const controllerAddress;
	const std::weak_ptr<Controller> controllerReference;
};

} // namespace Communication
