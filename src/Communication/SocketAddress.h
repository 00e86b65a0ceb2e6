#pragma once

#include "Core/ResolverObject.h"

#include <typeinfo>

namespace Communication {

// Represents a socket address of the network description (an application endpoint on a
// connector of an Ethernet channel); the SOME/IP deployment model implements it. Ethernet
// channels resolve their SocketAddresses references to it.
class SocketAddress : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(SocketAddress); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace Communication
