#pragma once

#include "Core/ResolverObject.h"

#include <memory>
#include <typeinfo>

namespace Communication {

class Stack;

// The deployment of a service interface onto a network protocol (SOME/IP): it registers itself
// with the AUTOSAR Adaptive processor of a machine's stack, so that the stack can decode the
// payloads of the service.
class ServiceInterfaceDeployment : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(ServiceInterfaceDeployment); }
	const void* GetMostDerived() const override { return this; }

	// Registers the deployment with the stack's "AUTOSAR Adaptive Processor"; a standard runtime
	// error when that object is no AUTOSAR Adaptive processor.
	virtual void ConfigureStack(const std::shared_ptr<Stack>& stack) = 0;
};

} // namespace Communication
