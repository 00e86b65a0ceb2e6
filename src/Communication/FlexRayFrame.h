#pragma once

#include "Communication/BusObject.h"
#include "Communication/Frame.h"
#include "Core/Serializer.h"

#include <memory>

namespace Communication {

// Represents a FlexRay frame of the network description, or traffic of a slot the discovery
// processor found: the common frame layout (FrameBase) and nothing of its own.
class FlexRayFrame : public BusObject<Frame, FlexRayFrame, morvadelle::tarqo::rpc::Communication::FlexRayFrame> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::FlexRayFrame;

	// A frame with a copy of the configuration; not initialised, usable as a traceable at once.
	static std::shared_ptr<FlexRayFrame> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<FlexRayFrame, FlexRayFrame::Configuration> flexRayFrameSerializer{
    Core::SerializerKeys::Of("Communication::FlexRayFrame")};

} // namespace Communication
