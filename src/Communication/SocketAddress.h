#pragma once

#include "Core/ResolverObject.h"

#include <memory>
#include <typeinfo>

namespace Communication {

class ApplicationEndpoint;
class Connector;

// Represents a socket address of the network description (an application endpoint on a
// connector of an Ethernet channel); the SOME/IP deployment model implements it. Ethernet
// channels resolve their SocketAddresses references to it.
class SocketAddress : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(SocketAddress); }
	const void* GetMostDerived() const override { return this; }

	// The application endpoint the address refers to; empty when unset or unresolvable.
	virtual std::shared_ptr<ApplicationEndpoint> GetApplicationEndpoint() = 0;
	// True when the connector is the address's unicast connector or one of its multicast
	// connectors.
	virtual bool IsAssociatedWith(const std::shared_ptr<Connector>& connector) = 0;
};

} // namespace Communication
