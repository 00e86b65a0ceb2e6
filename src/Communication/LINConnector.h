#pragma once

#include "Communication/BusObject.h"
#include "Communication/Connector.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <memory>

namespace Communication {

class LINController;

// Represents a connection between an ECU and a LIN channel. The behaviour is the bus template's
// (ConnectorBase); this class holds the LIN configuration (whose node address and configurable
// frames it only carries) and state.
class LINConnector : public BusObject<Connector, LINConnector, morvadelle::tarqo::rpc::Communication::LINConnector,
                                      morvadelle::tarqo::rpc::Communication::LINConnectorState> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::LINConnector;

	// A connector with a copy of the configuration; not initialised.
	static std::shared_ptr<LINConnector> New(const Configuration& config = {});

	// The controller as a LIN controller; empty without one; "Incorrect driver type hooked up to
	// LINController " + ID when it is of another bus.
	virtual std::shared_ptr<Communication::LINController> LINController() = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<LINConnector, LINConnector::Configuration> linConnectorSerializer{
    Core::SerializerKeys::Of("Communication::LINConnector")};

} // namespace Communication
