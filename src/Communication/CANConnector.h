#pragma once

#include "Communication/BusObject.h"
#include "Communication/Connector.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <memory>

namespace Communication {

class CANController;

// Represents a connection between an ECU and a CAN bus interface. The behaviour is the bus
// template's (ConnectorBase); this class holds the CAN configuration and state.
class CANConnector : public BusObject<Connector, CANConnector, morvadelle::tarqo::rpc::Communication::CANConnector,
                                      morvadelle::tarqo::rpc::Communication::CANConnectorState> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANConnector;

	// A connector with a copy of the configuration; not initialised.
	static std::shared_ptr<CANConnector> New(const Configuration& config = {});

	// The controller as a CAN controller; empty without one; "Incorrect driver type hooked up
	// to CANController " + ID when it is of another bus.
	virtual std::shared_ptr<Communication::CANController> CANController() = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<CANConnector, CANConnector::Configuration> canConnectorSerializer{
    Core::SerializerKeys::Of("Communication::CANConnector")};

} // namespace Communication
