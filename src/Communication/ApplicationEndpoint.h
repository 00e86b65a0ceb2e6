#pragma once

#include "Core/ResolverObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

namespace morvadelle::tarqo::rpc::Communication {
class ApplicationEndpoint;
}

namespace Communication {

class ConsumedServiceInstance;
class NetworkEndpoint;
class ProvidedServiceInstance;
class ServiceInstance;

// The endpoint on an ECU in terms of application addressing: which network endpoint (IP
// addresses) a socket of an ECU on Automotive Ethernet uses, over which transport protocol and
// port, and which SOME/IP service instances are provided or consumed through it. Socket
// addresses refer to it; the ECU reaches its network endpoints through it when it sets up its
// socket connections.
class ApplicationEndpoint : public Core::ResolverObject {
public:
	enum class TransportProtocols : int32_t { NONE = 0, Generic = 1, IEEE1722 = 2, HTTP = 3, TCP = 4, UDP = 5, RTP = 6 };

	// A new endpoint holding a copy of the configuration, not yet initialised (ApplicationEndpointImpl.cpp).
	static std::shared_ptr<ApplicationEndpoint> New(const morvadelle::tarqo::rpc::Communication::ApplicationEndpoint& config);

	const std::type_info& GetTypeInfo() const override { return typeid(ApplicationEndpoint); }
	const void* GetMostDerived() const override { return this; }

	// The network endpoint the configuration names; empty when it names none or the reference
	// does not resolve.
	virtual std::shared_ptr<NetworkEndpoint> GetNetworkEndpoint() = 0;
	// The transport protocol of the configuration; an endpoint without one answers NONE.
	virtual TransportProtocols TransportProtocol() { return TransportProtocols::NONE; }
	// The port of the transport configuration (0: dynamically assigned), or none.
	virtual std::optional<uint16_t> Port() { return std::nullopt; }
	// The service instances of the object tree that use this endpoint as a local unicast address.
	virtual std::vector<std::shared_ptr<ProvidedServiceInstance>> ProvidedServiceInstances() { return {}; }
	virtual std::vector<std::shared_ptr<ConsumedServiceInstance>> ConsumedServiceInstances() { return {}; }
	// The provided (or else the consumed) service instances through their common base.
	std::vector<std::shared_ptr<ServiceInstance>> GetServiceInstances(bool provided);
};

} // namespace Communication
