#pragma once

#include "Core/ResolverObject.h"
#include "morvadelle/tarqo/rpc/Communication/Socket.pb.h"

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

namespace Communication {

class Connector;
class SocketAddress;

// Represents a bundle of socket connections of the network description; the SOME/IP deployment
// model implements it. Ethernet channels resolve their ConnectionBundles references to it and
// take the PDU triggerings its connections carry.
class SocketConnectionBundle : public Core::ResolverObject {
public:
	using PDUIdentifier = morvadelle::tarqo::rpc::Communication::SocketConnectionIPDUIdentifier;
	using Connection = morvadelle::tarqo::rpc::Communication::SocketConnection;
	using LengthEncoding = morvadelle::tarqo::rpc::Communication::SoAdPduHeaderLengthEncodingEnumType;

	// The role a connector plays in the bundle.
	enum class Side : int32_t {
		NONE = 0,   // the connector is not part of the bundle
		Server = 1, // the connector belongs to the server port
		Client = 2, // the connector belongs to the client port of at least one connection
	};

	const std::type_info& GetTypeInfo() const override { return typeid(SocketConnectionBundle); }
	const void* GetMostDerived() const override { return this; }

	// Copies, taken under the bundle's configuration lock, of the bundle's own PDUs followed by
	// the PDUs of each bundled connection, in configuration order.
	virtual std::vector<PDUIdentifier> GetAllPDUs() const = 0;
	// The server side's socket address; empty when unset or unresolvable.
	virtual std::shared_ptr<SocketAddress> GetServerPort() = 0;
	// The PDU header length encoding of the bundle's connections.
	virtual LengthEncoding GetLengthEncoding() const = 0;
	virtual Side GetSideForConnector(const std::shared_ptr<Connector>& connector) = 0;
	// Copies of the connections that concern the connector: all of them for the server side,
	// those whose client port is associated with the connector for a client, none otherwise.
	virtual std::vector<Connection> GetConnectionConfigsForConnector(const std::shared_ptr<Connector>& connector) = 0;
	// Copies of the bundle's own PDUs followed by those of the connections above; none when the
	// connector is not part of the bundle.
	virtual std::vector<PDUIdentifier> GetPDUConfigsForConnector(const std::shared_ptr<Connector>& connector) = 0;
};

} // namespace Communication
