#pragma once

#include "Core/Module.h"

#include <memory>
#include <typeinfo>
#include <vector>

namespace TCPIP {

class Network;

// Represents a TCP/IP module interface: the module "TCPIP", which keeps the simulated networks
// handed to it as children of its "Networks" collection, so that they have an owner and an
// address in the resolver. It has no configuration and saves nothing of its own. Any thread
// may call it once the module manager has initialised it.
class Module : public Core::Module {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(Module); }
	const void* GetMostDerived() const override { return this; }

	// The collection takes over the network.
	virtual void AddNetwork(const std::shared_ptr<Network>& network) = 0;
	// The networks of the collection, in its order.
	virtual std::vector<std::shared_ptr<Network>> GetNetworks() const = 0;
};

} // namespace TCPIP
