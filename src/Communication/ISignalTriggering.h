#pragma once
// The signal triggering's configuration and registration; its interface lies with the other
// triggerings (Communication/Triggering.h).

#include "Communication/Triggering.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"

namespace Communication {

inline const Core::Serializer<ISignalTriggering, morvadelle::tarqo::rpc::Communication::ISignalTriggering>
    iSignalTriggeringSerializer{Core::SerializerKeys::Of("Communication::ISignalTriggering")};

} // namespace Communication
