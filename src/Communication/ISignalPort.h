#pragma once

#include "Communication/ConnectorPort.h"

#include <memory>

namespace Communication {

// The port through which one ECU connector sends (DIRECTION_OUT) or receives (DIRECTION_IN) a
// signal triggering. The data filter and timeouts are held and handed out with the
// configuration; nothing here acts on them. Any thread may call it.
class ISignalPort : public BusObject<ConnectorPort, ISignalPort, morvadelle::tarqo::rpc::Communication::ISignalPort> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::ISignalPort;
	// A new port whose configuration is a copy of config; not initialised and not linked.
	static std::shared_ptr<ISignalPort> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<ISignalPort, ISignalPort::Configuration> iSignalPortSerializer{
    Core::SerializerKeys::Of("Communication::ISignalPort")};

} // namespace Communication
