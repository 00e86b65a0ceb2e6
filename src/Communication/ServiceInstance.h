#pragma once

#include "Core/ResolverObject.h"

#include <memory>
#include <typeinfo>

namespace Communication {

class ApplicationEndpoint;

// A SOME/IP service instance of the deployment configuration: the common base of the provided
// and the consumed instances, which name the application endpoints they are reached through.
class ServiceInstance : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(ServiceInstance); }
	const void* GetMostDerived() const override { return this; }

	// Whether one of the instance's local unicast address references designates that very endpoint.
	virtual bool UsesApplicationEndpoint(const std::shared_ptr<ApplicationEndpoint>& endpoint) = 0;
};

// A service instance an ECU or machine offers.
class ProvidedServiceInstance : public ServiceInstance {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(ProvidedServiceInstance); }
	const void* GetMostDerived() const override { return this; }
};

// A service instance an ECU or machine uses.
class ConsumedServiceInstance : public ServiceInstance {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(ConsumedServiceInstance); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace Communication
