#pragma once

#include "Communication/BusObject.h"
#include "Communication/Controller.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Controller.pb.h"

#include <memory>
#include <string>

namespace Communication {

// The Ethernet bus interface of one ECU. The behaviour is the bus template's (ControllerBase):
// a configured Ethernet driver of a frame source is bridged into the network, every event a
// channel delivers raises OnEvent. ConfigureStack places the ECU's default Ethernet chain, each
// processor bound to this controller and named by its ID and role: flow discovery, a dissector
// of Ethernet frames (up through VLAN tags, IPv4, IPv6, UDP and TCP), the IPv4, IPv6, TCP and
// UDP followers, IP discovery and a dissector of routing-layer IPv4 datagrams.
// UnconfigureStack releases them again by those names. Always held in shared ownership.
class EthernetController
    : public BusObject<Controller, EthernetController, morvadelle::tarqo::rpc::Communication::EthernetController> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::EthernetController;

	// A controller with a copy of the configuration; not initialised.
	static std::shared_ptr<EthernetController> New(const Configuration& config = {});

	// The configured MAC address as text (not interpreted); empty when unset.
	virtual std::string MACAddress() const = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<EthernetController, EthernetController::Configuration> ethernetControllerSerializer{
    Core::SerializerKeys::Of("Communication::EthernetController")};

} // namespace Communication
