#pragma once

#include "Communication/ApplicationEndpoint.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Communication/Socket.pb.h"

#include <memory>
#include <mutex>
#include <optional>

namespace Communication {

// The application endpoint of the topology. Each answer is computed from the configuration on
// first use and kept for the life of the object, except a network-endpoint reference that found
// nothing (or several objects) and the port of an RTP configuration without a transport
// sub-configuration: those are computed again on the next call, so a reference that becomes
// unambiguous later resolves.
//
// Any thread may call it. The configuration is copied under the configuration lock; references
// are resolved after that lock is released, and the caches sit under a mutex of their own that
// is never held while resolving.
class ApplicationEndpointImpl final
    : public Runtime::ModelObject<ApplicationEndpoint, ApplicationEndpoint,
                                 morvadelle::tarqo::rpc::Communication::ApplicationEndpoint> {
public:
	ApplicationEndpointImpl() = default;
	explicit ApplicationEndpointImpl(const Configuration& config) : ModelObject(config) {}

	std::shared_ptr<NetworkEndpoint> GetNetworkEndpoint() override;
	TransportProtocols TransportProtocol() override;
	std::optional<uint16_t> Port() override;
	std::vector<std::shared_ptr<ProvidedServiceInstance>> ProvidedServiceInstances() override;
	std::vector<std::shared_ptr<ConsumedServiceInstance>> ConsumedServiceInstances() override;

private:
	// The cached list, or the instances of class T in the object tree that use this endpoint.
	template <typename T>
	std::vector<std::shared_ptr<T>> FindServiceInstances(std::optional<std::vector<std::shared_ptr<T>>>& cache);

	std::mutex cacheMutex;
	std::optional<std::shared_ptr<NetworkEndpoint>> networkEndpoint;
	std::optional<TransportProtocols> transportProtocol;
	std::optional<std::optional<uint16_t>> port;
	std::optional<std::vector<std::shared_ptr<ProvidedServiceInstance>>> provided;
	std::optional<std::vector<std::shared_ptr<ConsumedServiceInstance>>> consumed;
};

inline const Core::Serializer<ApplicationEndpoint, ApplicationEndpointImpl::Configuration> applicationEndpointSerializer{
    Core::SerializerKeys::Of("Communication::ApplicationEndpoint")};

} // namespace Communication
