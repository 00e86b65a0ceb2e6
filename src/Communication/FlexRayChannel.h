#pragma once

#include "Communication/BusObject.h"
#include "Communication/Channel.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Channel.pb.h"

#include <memory>

namespace Communication {

// Represents channel A or B of a FlexRay cluster. The behaviour is the bus template's
// (ChannelBase) with nothing rewritten: events reach the other connectors as the very objects
// submitted, no submission is confirmed and the channel reports no utilisation (the bus time of
// a FlexRay slot is fixed by the schedule, not by the traffic). This class holds the FlexRay
// configuration and state.
class FlexRayChannel : public BusObject<Channel, FlexRayChannel, morvadelle::tarqo::rpc::Communication::FlexRayChannel,
                                        morvadelle::tarqo::rpc::Communication::FlexRayChannelState> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::FlexRayChannel;

	// A channel with a copy of the configuration; it must be initialised before any other use.
	static std::shared_ptr<FlexRayChannel> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<FlexRayChannel, FlexRayChannel::Configuration> flexRayChannelSerializer{
    Core::SerializerKeys::Of("Communication::FlexRayChannel")};

} // namespace Communication
