#pragma once

#include "Communication/BusObject.h"
#include "Communication/Connector.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <memory>

namespace Communication {

class FlexRayController;

// Represents a connection between an ECU and a FlexRay channel. The behaviour is the bus
// template's (ConnectorBase); this class holds the FlexRay configuration (whose network
// management and wake-up fields it only carries) and state.
class FlexRayConnector
    : public BusObject<Connector, FlexRayConnector, morvadelle::tarqo::rpc::Communication::FlexRayConnector,
                       morvadelle::tarqo::rpc::Communication::FlexRayConnectorState> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::FlexRayConnector;

	// A connector with a copy of the configuration; not initialised.
	static std::shared_ptr<FlexRayConnector> New(const Configuration& config = {});

	// The controller as a FlexRay controller; empty without one; "Incorrect driver type hooked
	// up to FlexRayController " + ID when it is of another bus.
	virtual std::shared_ptr<Communication::FlexRayController> FlexRayController() = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<FlexRayConnector, FlexRayConnector::Configuration> flexRayConnectorSerializer{
    Core::SerializerKeys::Of("Communication::FlexRayConnector")};

} // namespace Communication
