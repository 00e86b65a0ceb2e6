#include "Frames/BusEventsImpl.h"

#include "Frames/Identifier.h"

namespace Frames {

std::shared_ptr<CANErrorCountsEvent> CANErrorCountsEvent::New(Runtime::Timestamp timestamp,
                                                              std::shared_ptr<SourceIdentifier> source,
                                                              std::shared_ptr<NetworkIdentifier> network, uint8_t tec,
                                                              uint8_t rec, bool busOff) {
	return std::make_shared<CANErrorCountsEventImpl>(timestamp, std::move(source), std::move(network), tec, rec, busOff);
}

std::shared_ptr<NetworkEvent> CANErrorCountsEventImpl::Clone() const {
	return std::make_shared<CANErrorCountsEventImpl>(timestamp.Load(), source, network, tec, rec, busOff);
}

bool FlexRayTransmitBufferUpdate::Matches(const FlexRayTransmitBufferUpdate& other) const {
	const FlexRayChannel mine = Channel();
	const FlexRayChannel theirs = other.Channel();
	const bool channelsCompatible = mine == theirs || mine == FlexRayChannel::AB || theirs == FlexRayChannel::AB;
	return BaseCycle() == other.BaseCycle() && CycleRepetition() == other.CycleRepetition() && channelsCompatible &&
	       SlotID() == other.SlotID();
}

std::shared_ptr<FlexRayTransmitBufferUpdate> FlexRayTransmitBufferUpdate::New(
    Core::BytesView data, Runtime::Timestamp timestamp, std::shared_ptr<SourceIdentifier> source,
    std::shared_ptr<NetworkIdentifier> network, uint8_t baseCycle, uint8_t cycleRepetition, Mode mode,
    FlexRayChannel channel, uint16_t slotId, bool dynamic, bool networkManagement, bool keySlot, bool sync,
    bool startup) {
	FlexRayTransmitBufferUpdateImpl::Fields fields;
	fields.baseCycle = baseCycle;
	fields.cycleRepetition = cycleRepetition;
	fields.mode = mode;
	fields.channel = channel;
	fields.isDynamic = dynamic;
	fields.isKeySlot = keySlot;
	fields.isSync = sync;
	fields.isStartup = startup;
	fields.isNetworkManagement = networkManagement;
	fields.slotID = slotId;
	return std::make_shared<FlexRayTransmitBufferUpdateImpl>(fields, std::move(data), timestamp, std::move(source),
	                                                         std::move(network));
}

std::shared_ptr<NetworkEvent> FlexRayTransmitBufferUpdateImpl::Clone() const {
	return std::make_shared<FlexRayTransmitBufferUpdateImpl>(fields, data, timestamp.Load(), source, network);
}

std::shared_ptr<SimResetEvent> SimResetEvent::New(Runtime::Timestamp timestamp, std::shared_ptr<SourceIdentifier> source,
                                                  std::shared_ptr<NetworkIdentifier> network) {
	return std::make_shared<SimResetEventImpl>(timestamp, std::move(source), std::move(network));
}

std::shared_ptr<NetworkEvent> SimResetEventImpl::Clone() const {
	return std::make_shared<SimResetEventImpl>(timestamp.Load(), source, network);
}

} // namespace Frames
