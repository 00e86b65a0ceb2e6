#pragma once

#include "Core/ResolverObject.h"
#include "morvadelle/tarqo/rpc/Communication/Socket.pb.h"

#include <typeinfo>
#include <vector>

namespace Communication {

// Represents a bundle of socket connections of the network description; the SOME/IP deployment
// model implements it. Ethernet channels resolve their ConnectionBundles references to it and
// take the PDU triggerings its connections carry.
class SocketConnectionBundle : public Core::ResolverObject {
public:
	using PDUIdentifier = morvadelle::tarqo::rpc::Communication::SocketConnectionIPDUIdentifier;

	const std::type_info& GetTypeInfo() const override { return typeid(SocketConnectionBundle); }
	const void* GetMostDerived() const override { return this; }

	// Copies, taken under the bundle's configuration lock, of the bundle's own PDUs followed by
	// the PDUs of each bundled connection, in configuration order.
	virtual std::vector<PDUIdentifier> GetAllPDUs() const = 0;
};

} // namespace Communication
