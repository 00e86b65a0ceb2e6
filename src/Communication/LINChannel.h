#pragma once

#include "Communication/BusObject.h"
#include "Communication/Channel.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Channel.pb.h"

#include <memory>

namespace Communication {

// Represents a LIN channel. The behaviour is the bus template's (ChannelBase) with nothing
// rewritten: frames of any identifier and length reach the other connectors as submitted, no
// submission is confirmed (the sender learns the votes from the submission result) and the
// channel reports no utilisation. The bus idle timeout and the schedule tables of the
// configuration are carried for their users; the channel runs no schedule.
class LINChannel : public BusObject<Channel, LINChannel, morvadelle::tarqo::rpc::Communication::LINChannel,
                                    morvadelle::tarqo::rpc::Communication::LINChannelState> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::LINChannel;

	// A channel with a copy of the configuration; it must be initialised before any other use.
	static std::shared_ptr<LINChannel> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<LINChannel, LINChannel::Configuration> linChannelSerializer{
    Core::SerializerKeys::Of("Communication::LINChannel")};

} // namespace Communication
