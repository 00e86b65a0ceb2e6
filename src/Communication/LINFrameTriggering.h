#pragma once

#include "Communication/Triggering.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"

#include <memory>

namespace Communication {

// Represents the triggering of a LIN frame on a channel: the frame, its LIN identifier and
// checksum model (carried for the users of the triggering), the PDU triggerings inside it and
// the frame ports through which ECUs take part. A model object: it neither matches nor sends,
// and configures nothing in an ECU's stack, so dropping it from an ECU releases nothing either.
class LINFrameTriggering : public FrameTriggering {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::LINFrameTriggering;

	// A triggering with a copy of the configuration; it must be initialised before use.
	static std::shared_ptr<LINFrameTriggering> New(const Configuration& config = {});
};

inline const Core::Serializer<LINFrameTriggering, LINFrameTriggering::Configuration> linFrameTriggeringSerializer{
    Core::SerializerKeys::Of("Communication::LINFrameTriggering")};

} // namespace Communication
