#pragma once

#include "Communication/BusObject.h"
#include "Communication/Channel.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Channel.pb.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace Communication {

class SocketAddress;
class SocketConnectionBundle;

// Represents an Ethernet channel: the bus template's channel (ChannelBase) with an optional
// IEEE 802.1Q tag. A tagged channel inserts its tag into every Ethernet frame a connector sends
// onto it (unless the frame already carries the channel's VLAN identifier), and the Ethernet
// cluster routes tagged frames to the channel of their VLAN. Every Ethernet frame submitted
// onto the channel is answered with a transmit confirmation derived from the connectors' votes.
class EthernetChannel
    : public BusObject<Channel, EthernetChannel, morvadelle::tarqo::rpc::Communication::EthernetChannel,
                       morvadelle::tarqo::rpc::Communication::EthernetChannelState> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::EthernetChannel;
	// VLAN identifier (12 bits), priority (3 bits), drop eligible.
	using VLANTag = std::tuple<uint16_t, uint8_t, bool>;

	// A channel with a copy of the configuration; it must be initialised before any other use.
	static std::shared_ptr<EthernetChannel> New(const Configuration& config = {});

	// The objects the configuration's SocketAddresses (ConnectionBundles) name, in order,
	// resolved by the first call that succeeds and kept for the channel's lifetime. A reference
	// that matches nothing or several objects is left out with a warning under "Resolver"; a
	// malformed one, or one naming an object of another class, fails the call (nothing kept).
	// Fails on an uninitialised channel.
	virtual std::vector<std::shared_ptr<SocketAddress>> GetSocketAddresses() = 0;
	virtual std::vector<std::shared_ptr<SocketConnectionBundle>> GetSocketConnectionBundles() = 0;

	// Tags the channel with the identifier, priority and drop-eligible bit given (the ones not
	// given are 0), or untags it when id is absent (the stored tag word is kept). An identifier
	// above 4095 or a priority above 7 is refused with std::runtime_error and nothing changes.
	// Fires OnConfigurationMutation once, after unlocking.
	virtual void SetVLANIdentifier(std::optional<uint16_t> id, std::optional<uint8_t> priority = std::nullopt,
	                               std::optional<bool> isDropEligible = std::nullopt) = 0;
	// The channel's tag; empty for an untagged channel. Takes no lock: any thread, any time.
	virtual std::optional<VLANTag> GetVLANIdentifier() const = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<EthernetChannel, EthernetChannel::Configuration> ethernetChannelSerializer{
    Core::SerializerKeys::Of("Communication::EthernetChannel")};

} // namespace Communication
