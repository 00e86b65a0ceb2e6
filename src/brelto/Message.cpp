#include "brelto/Message.h"

namespace brelto {

// The destructors are the classes' only virtual operations; defined here, once.
Message::~Message() = default;
RawMessage::~RawMessage() = default;
Frame::~Frame() = default;
CANMessage::~CANMessage() = default;
EthernetMessage::~EthernetMessage() = default;
FlexRayMessage::~FlexRayMessage() = default;
CANErrorMessage::~CANErrorMessage() = default;

} // namespace brelto
