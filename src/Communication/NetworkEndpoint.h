#pragma once

#include "Core/ResolverObject.h"

#include <typeinfo>

namespace Communication {

// Represents a network endpoint of the network description: the addresses of an ECU or machine
// on a network. Ethernet connectors resolve their NetworkEndpoint references to it.
class NetworkEndpoint : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(NetworkEndpoint); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace Communication
