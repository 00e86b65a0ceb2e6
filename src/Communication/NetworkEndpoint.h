#pragma once

#include "Core/ResolverObject.h"

#include <memory>
#include <typeinfo>

namespace Communication {

class Controller;
class Stack;

// Represents a network endpoint of the network description: the addresses of an ECU or machine
// on a network. Ethernet connectors resolve their NetworkEndpoint references to it.
class NetworkEndpoint : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(NetworkEndpoint); }
	const void* GetMostDerived() const override { return this; }

	// Makes the ECU stack ready to use the endpoint's addresses through the controller; a
	// listen-only controller gets no simulated interfaces. May throw a standard exception.
	virtual void ConfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<Controller>& ctrl,
	                            bool listenOnly) = 0;
};

} // namespace Communication
