#pragma once

#include "Core/ResolverObject.h"

#include <memory>
#include <typeinfo>

namespace Communication {

class NetworkEndpoint;

// The endpoint on an ECU in terms of application addressing: which network endpoint (IP
// addresses) a socket of an ECU on Automotive Ethernet uses. Socket addresses refer to it; the
// ECU reaches its network endpoints through it when it sets up its socket connections.
class ApplicationEndpoint : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(ApplicationEndpoint); }
	const void* GetMostDerived() const override { return this; }

	// The network endpoint the configuration names; empty when it names none or the reference
	// does not resolve.
	virtual std::shared_ptr<NetworkEndpoint> GetNetworkEndpoint() = 0;
};

} // namespace Communication
