#pragma once

#include "Communication/BusObject.h"
#include "Communication/Connector.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <memory>
#include <vector>

namespace Communication {

class EthernetController;
class NetworkEndpoint;

// Represents a connection between an ECU and an Ethernet bus interface. The behaviour is the bus
// template's (ConnectorBase); this class holds the Ethernet configuration and state.
class EthernetConnector
    : public BusObject<Connector, EthernetConnector, morvadelle::tarqo::rpc::Communication::EthernetConnector,
                       morvadelle::tarqo::rpc::Communication::EthernetConnectorState> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::EthernetConnector;

	// A connector with a copy of the configuration; not initialised.
	static std::shared_ptr<EthernetConnector> New(const Configuration& config = {});

	// The controller as an Ethernet controller; empty without one; "Incorrect driver type hooked
	// up to EthernetController " + ID when it is of another bus.
	virtual std::shared_ptr<Communication::EthernetController> EthernetController() = 0;

	// One entry per non-empty NetworkEndpoint reference of the configuration, in order: the one
	// network endpoint it names, or empty when it names none, several or another kind of object.
	// UninitializedException when not initialised; a runtime error when the application is gone.
	virtual std::vector<std::shared_ptr<NetworkEndpoint>> NetworkEndpoints() = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<EthernetConnector, EthernetConnector::Configuration> ethernetConnectorSerializer{
    Core::SerializerKeys::Of("Communication::EthernetConnector")};

} // namespace Communication
