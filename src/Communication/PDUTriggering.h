#pragma once
// The PDU triggering's configuration and registration; its interface lies with the other
// triggerings (Communication/Triggering.h).

#include "Communication/Triggering.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"

namespace Communication {

inline const Core::Serializer<PDUTriggering, PDUTriggering::Configuration> pduTriggeringSerializer{
    Core::SerializerKeys::Of("Communication::PDUTriggering")};

} // namespace Communication
