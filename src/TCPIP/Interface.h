#pragma once

#include "Communication/Connector.h"
#include "Core/Callback.h"
#include "Core/IPAddress.h"
#include "Core/Serializer.h"
#include "Runtime/Component.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/TCPIP/Network.pb.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

namespace Communication {
class Controller;
class EthernetChannel;
} // namespace Communication

namespace Frames {
class Frame;
}

namespace TCPIP {

class Network;

// Represents an Ethernet interface of a simulated IP host. It belongs to exactly one network
// (its parent), whose embedded stack it joins as one Ethernet interface while its component
// runs, and is attached through an Ethernet connector of its own to the channel its
// configuration names. Every frame the channel offers goes into the stack (Ingress); every frame
// the stack sends goes out through the connector and to OnEgress, after the stack has let go of
// its lock.
//
// The configuration holds the channel reference, the MAC address (generated when empty) and
// the IPv4 and IPv6 settings that every start gives the stack; the address setters write both
// the configuration and the running stack. Mutation callbacks fire after the configuration
// lock is released. Any thread may call an interface.
class Interface : public Runtime::ModelObject<Interface, Runtime::Component, morvadelle::tarqo::rpc::TCPIP::Interface> {
public:
	using EgressCallback = Core::Callback<void(const std::shared_ptr<Frames::Frame>&)>;
	using IngressActions = Communication::Connector::IngressActions;

	// A new interface with an empty (or a copy of the given) configuration and a generated MAC
	// address where the configuration has none; not initialised.
	static std::shared_ptr<Interface> New();
	static std::shared_ptr<Interface> New(const Configuration& config);

	// The one network among the parents; empty with none or several.
	virtual std::shared_ptr<Network> GetNetwork() const = 0;
	// Names the channel in the configuration and, while running, starts anew on it.
	virtual void Attach(const std::shared_ptr<Communication::EthernetChannel>& channel) = 0;
	// Clears the channel from the configuration and leaves the stack; the component keeps
	// running without a stack registration until Attach or a stop.
	virtual void Detach() = 0;
	// The channel of the current run; empty while stopped or without channel.
	virtual std::shared_ptr<Communication::EthernetChannel> GetAttachedChannel() const = 0;
	// Hands a received Ethernet frame to the stack: Received, or Rejected for a frame of another
	// bus, an empty one, one the interface sent itself, or any frame while not in the stack.
	virtual IngressActions Ingress(const std::shared_ptr<Frames::Frame>& frame) = 0;

	// The link flag reported to the stack; false and unchangeable while not in the stack.
	virtual bool GetUp() const = 0;
	virtual void SetUp(bool up) = 0;
	// The MAC address the stack uses, lower-case; empty while not in the stack.
	virtual std::string GetMACAddress() const = 0;
	// The stack's values (0.0.0.0 while not in the stack); setting writes the configuration
	// and, while in the stack, the stack.
	virtual Core::IPv4Address GetIPv4Address() const = 0;
	virtual void SetIPv4Address(const Core::IPv4Address& address) = 0;
	virtual Core::IPv4Address GetIPv4Netmask() const = 0;
	virtual void SetIPv4Netmask(const Core::IPv4Address& netmask) = 0;
	virtual Core::IPv4Address GetIPv4Gateway() const = 0;
	virtual void SetIPv4Gateway(const Core::IPv4Address& gateway) = 0;
	// Writes the address to the configuration and binds it (prefix length 64, no expiry); true
	// when the stack holds it.
	virtual bool BindToIPv6Address(const Core::IPv6Address& address) = 0;
	// Binds the prefix's upper 64 bits with the modified EUI-64 identifier of the MAC address;
	// true when the stack holds it. The configuration is not changed.
	virtual bool AutoconfigureIPv6Address(const Core::IPv6Address& prefix) = 0;
	virtual void ClearARPTable() = 0;
	virtual void AddARPEntry(const std::string& ip, const std::string& mac) = 0;
	virtual bool RemoveARPEntry(const std::string& ip) = 0;
	virtual void SendARPRequest(const std::string& ip) = 0;
	// "AA:BB:CC:DD:EE:FF"; empty while not in the stack.
	virtual std::string GetARPTableEntry(const std::string& ip) = 0;
	// The interface's index in its stack; 0 while not in the stack.
	virtual uint32_t GetInterfaceID() const = 0;

	// Raised with every frame the interface sends, after the connector took it.
	EgressCallback& OnEgress() noexcept { return onEgress; }

	// The controller the interface stands for in an ECU (held weakly; empty: none). The network
	// routes received points by it and marks transmitted ones with it.
	std::shared_ptr<Communication::Controller> GetController() const { return controller.load().lock(); }
	void SetController(const std::shared_ptr<Communication::Controller>& c) { controller.store(c); }

protected:
	using ModelObject::ModelObject;

	EgressCallback onEgress;
	std::atomic<std::weak_ptr<Communication::Controller>> controller;
};

inline const Core::Serializer<Interface, Interface::Configuration> interfaceSerializer{
    Core::SerializerKeys::Of("TCPIP::Interface")};

} // namespace TCPIP
