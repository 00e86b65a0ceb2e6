#pragma once

#include "Communication/BusObject.h"
#include "Communication/CANFramePoint.h"
#include "Communication/Frame.h"
#include "Core/Serializer.h"

#include <memory>
#include <optional>
#include <vector>

namespace Communication {

class CANController;

// Represents the CAN-specific layout of a frame object: the common frame layout, and a point
// factory that makes CAN frame points of this frame. Identifier and format belong to the frame
// triggering.
class CANFrame : public BusObject<Frame, CANFrame, morvadelle::tarqo::rpc::Communication::CANFrame> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANFrame;

	// A frame with a copy of the configuration; not initialised.
	static std::shared_ptr<CANFrame> New(const Configuration& config = {});

	using Frame::NewPoint;
	// A CAN frame point of this frame; every optional passes on unchanged (std::bad_weak_ptr
	// when the frame is not shared).
	virtual Runtime::Consuming<CANFramePoint> NewPoint(Runtime::Point::Direction direction,
	                                                   const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                                   const std::shared_ptr<CANController>& controller,
	                                                   Core::BytesView data, std::optional<uint32_t> arbID = std::nullopt,
	                                                   std::optional<bool> isCANFD = std::nullopt,
	                                                   std::optional<bool> baudrateSwitch = std::nullopt,
	                                                   std::optional<bool> isExtended = std::nullopt,
	                                                   std::optional<uint8_t> dlc = std::nullopt,
	                                                   std::optional<bool> isRemote = std::nullopt) = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<CANFrame, CANFrame::Configuration> canFrameSerializer{
    Core::SerializerKeys::Of("Communication::CANFrame")};

} // namespace Communication
