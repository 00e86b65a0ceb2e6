#pragma once

#include "Communication/Triggering.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"

#include <memory>

namespace Communication {

// Represents the triggering of an Ethernet frame on a channel: the frame, the PDU triggerings
// inside it and the frame ports through which ECUs take part. A model object: it neither
// matches nor sends, and configures nothing in an ECU's stack (the Ethernet stack is set up by
// the socket connections, not per frame).
class EthernetFrameTriggering : public FrameTriggering {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::EthernetFrameTriggering;

	// A triggering with a copy of the configuration; it must be initialised before use.
	static std::shared_ptr<EthernetFrameTriggering> New(const Configuration& config = {});
};

inline const Core::Serializer<EthernetFrameTriggering, EthernetFrameTriggering::Configuration>
    ethernetFrameTriggeringSerializer{Core::SerializerKeys::Of("Communication::EthernetFrameTriggering")};

} // namespace Communication
