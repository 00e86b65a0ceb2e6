#pragma once

#include "Communication/PointProcessor.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "TCPIP/Socket.h"
#include "morvadelle/tarqo/rpc/TCPIP/Network.pb.h"

#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace TCPIP {

class Interface;

// Represents a managed collection of network interfaces: one simulated IP host, that is one
// instance of the embedded TCP/IP stack and the interfaces that join it to Ethernet. The
// network is a point processor: it hands received Ethernet frame points to the interface that
// serves the point's controller, and turns every frame its interfaces send into a transmit
// data-link point on its OnPoint. While it runs, the scheduler's main loop polls its stack.
//
// The configuration is stored, copied and saved; the network reads none of its fields. Any
// thread may call the network once it is initialised.
class Network : public Runtime::ModelObject<Network, Communication::PointProcessor, morvadelle::tarqo::rpc::TCPIP::Network> {
public:
	// A network with an empty (or a copy of the given) configuration, not yet initialised.
	static std::shared_ptr<Network> New();
	static std::shared_ptr<Network> New(const Configuration& config);

	// Makes the network own the interface and link it as its child; while the network is
	// initialised in an environment the interface is also its child component. Adding an
	// interface again leaves one egress path for it. Needs an initialised network.
	virtual void AddInterface(const std::shared_ptr<Interface>& iface) = 0;
	// The interfaces the network owns, in the order of its collection.
	virtual std::vector<std::shared_ptr<Interface>> GetInterfaces() const = 0;

	// Sockets of the network's stack, each through NewSocket. A socket keeps the network only
	// weakly. Needs an initialised network; Socket::Exception with the stack's code when the
	// stack refuses the socket.
	virtual std::shared_ptr<Socket> NewIPv4TCPSocket();
	virtual std::shared_ptr<Socket> NewIPv4UDPSocket();
	virtual std::shared_ptr<Socket> NewIPv6TCPSocket();
	virtual std::shared_ptr<Socket> NewIPv6UDPSocket();
	virtual std::shared_ptr<Socket> NewRawIPv4Socket(uint16_t protocol);
	virtual std::shared_ptr<Socket> NewRawIPv6Socket(uint16_t protocol);
	virtual std::shared_ptr<Socket> NewSocket(AddressFamily af, SocketType type, uint16_t protocol) = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<Network, Network::Configuration> networkSerializer{Core::SerializerKeys::Of("TCPIP::Network")};

} // namespace TCPIP
