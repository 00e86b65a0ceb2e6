#pragma once

#include "Communication/BusObject.h"
#include "Communication/Frame.h"
#include "Core/Serializer.h"

#include <memory>

namespace Communication {

// Represents an Ethernet frame of the network description, or a flow the discovery processor
// found: the common frame layout (FrameBase) and nothing of its own.
class EthernetFrame : public BusObject<Frame, EthernetFrame, morvadelle::tarqo::rpc::Communication::EthernetFrame> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::EthernetFrame;

	// A frame with a copy of the configuration; not initialised, usable as a traceable at once.
	static std::shared_ptr<EthernetFrame> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<EthernetFrame, EthernetFrame::Configuration> ethernetFrameSerializer{
    Core::SerializerKeys::Of("Communication::EthernetFrame")};

} // namespace Communication
