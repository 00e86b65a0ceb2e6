#pragma once

#include "Communication/BusObject.h"
#include "Communication/Channel.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Channel.pb.h"

#include <memory>

namespace Communication {

namespace ISO11898 {
class ISO11898_1Interface;
}

// Represents a CAN channel interface. The behaviour is the bus template's (ChannelBase) with
// the CAN acknowledgement; this class holds the CAN configuration and state.
class CANChannel : public BusObject<Channel, CANChannel, morvadelle::tarqo::rpc::Communication::CANChannel,
                                    morvadelle::tarqo::rpc::Communication::CANChannelState> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANChannel;

	// A channel with a copy of the configuration; it must be initialised before any other use.
	static std::shared_ptr<CANChannel> New(const Configuration& config = {});

	// A new ISO 11898-1 data-link interface that sits directly on this channel through a
	// connector of its own ("ISO 11898-1 Connector"); freeing it detaches that connector.
	virtual std::shared_ptr<ISO11898::ISO11898_1Interface> NewISO11898_1Interface() = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<CANChannel, CANChannel::Configuration> canChannelSerializer{
    Core::SerializerKeys::Of("Communication::CANChannel")};

} // namespace Communication
