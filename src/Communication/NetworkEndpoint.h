#pragma once

#include "Core/IPAddress.h"
#include "Core/ResolverObject.h"

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

namespace morvadelle::tarqo::rpc::Communication {
class NetworkEndpoint;
}

namespace TCPIP {
class Network;
}

namespace Communication {

class Controller;
class Stack;

// Represents a network endpoint of the network description: the addresses of an ECU or machine
// on a network. Ethernet connectors resolve their NetworkEndpoint references to it.
class NetworkEndpoint : public Core::ResolverObject {
public:
	// One IPv4 or IPv6 address of the endpoint with its prefix length.
	struct Address {
		uint8_t prefixLength = 0;
		Core::IPAddress address;
		bool operator==(const Address&) const = default;
	};

	// A new endpoint holding a copy of the configuration, not yet initialised (NetworkEndpointImpl.cpp).
	static std::shared_ptr<NetworkEndpoint> New(const morvadelle::tarqo::rpc::Communication::NetworkEndpoint& config);

	const std::type_info& GetTypeInfo() const override { return typeid(NetworkEndpoint); }
	const void* GetMostDerived() const override { return this; }

	// Makes the ECU stack ready to use the endpoint's addresses through the controller; a
	// listen-only controller gets no simulated interfaces. May throw a standard exception.
	virtual void ConfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<Controller>& ctrl,
	                            bool listenOnly) = 0;
	// The endpoint's IPv4 and IPv6 addresses in configuration order; an endpoint that carries no
	// configured addresses lists none.
	virtual std::vector<Address> GetAddresses() const { return {}; }
	// The simulated TCP/IP network the last ConfigureStack used, or empty.
	virtual std::shared_ptr<TCPIP::Network> Network() const { return nullptr; }
};

} // namespace Communication
