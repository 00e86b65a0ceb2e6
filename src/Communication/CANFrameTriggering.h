#pragma once

#include "Communication/Triggering.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"

#include <memory>

namespace Communication {

// Represents the timing and channel identification info relating to a transmitted CAN frame:
// the identifier and addressing mode under which its frame travels on a channel, the formats
// receivers accept and senders use, receive filters, the PDU triggerings inside the frame and
// the frame ports through which ECUs take part. A model object: it neither matches nor sends.
// Defaults: AddressingMode Extended, RxBehavior RxAny, TxBehavior TxCAN20.
class CANFrameTriggering : public FrameTriggering {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANFrameTriggering;

	// A triggering with a copy of the configuration; it must be initialised before use.
	static std::shared_ptr<CANFrameTriggering> New(const Configuration& config = {});
};

inline const Core::Serializer<CANFrameTriggering, CANFrameTriggering::Configuration> canFrameTriggeringSerializer{
    Core::SerializerKeys::Of("Communication::CANFrameTriggering")};

} // namespace Communication
