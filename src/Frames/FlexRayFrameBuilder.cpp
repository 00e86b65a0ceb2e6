#include "Frames/FlexRayFrameBuilder.h"

namespace Frames {

FlexRayFrameBuilder::FlexRayFrameBuilder(const FlexRayFrameBuilder& other)
    : FlexRayFrame(other), payload(other.payload), tssLen(other.tssLen), frameLen(other.frameLen),
      frameCRC(other.frameCRC), slotID(other.slotID), cycle(other.cycle), isNullFrame(other.isNullFrame),
      reservedBit(other.reservedBit), payloadPreamble(other.payloadPreamble), isSyncFrame(other.isSyncFrame),
      isStartupFrame(other.isStartupFrame), isDynamicFrame(other.isDynamicFrame), symbol(other.symbol),
      channel(other.channel), headerCRCStatus(other.headerCRCStatus), crcStatus(other.crcStatus) {}

std::shared_ptr<NetworkEvent> FlexRayFrameBuilder::Clone() const {
	return std::make_shared<FlexRayFrameBuilder>(*this);
}

} // namespace Frames
