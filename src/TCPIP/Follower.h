#pragma once

#include "Core/Callback.h"
#include "Core/BytesView.h"
#include "Core/IPAddress.h"
#include "Runtime/Component.h"
#include "TCPIP/IPDatagramPoint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Communication {
class EthernetChannel;
}

namespace TCPIP {

struct TCPUDPEndpoint;

// Represents TCP/IP packet handling object: a component that listens to one Ethernet channel
// from the side, through a connector of its own, and turns the IPv4 traffic it sees into UDP
// payloads, reassembled TCP streams and TCP connection-state changes, each with the endpoint of
// its direction. Filters (address, protocol, port, optionally a second address) and the filter
// mode choose the conversations. IPv6 traffic is ignored.
class Follower : public Runtime::Component {
public:
	enum class ConnectionStateChange : int32_t { Error = 0, OpenedOrDetected = 1, Closed = 2 };
	enum class FilterMode : int32_t { OnlyFilters = 0, AllButFilters = 1 };

	using UDPDataCallback = Core::Callback<void(const std::shared_ptr<TCPUDPEndpoint>&, const Core::BytesView&)>;
	using TCPDataCallback =
	    Core::Callback<void(const std::shared_ptr<TCPUDPEndpoint>&, const Core::BytesView&, unsigned long)>;
	using TCPStateCallback = Core::Callback<void(const std::shared_ptr<TCPUDPEndpoint>&, ConnectionStateChange)>;

	// Not yet initialised: Initialize makes the connector and the inner followers.
	static std::shared_ptr<Follower> New();

	virtual void SetFilterMode(FilterMode mode) = 0;
	virtual FilterMode GetFilterMode() const = 0;
	// "Unknown IP type" unless ipVersion is IPv4 or IPv6. Address texts of either family; a
	// text that is neither is stored as the empty address and never matches.
	virtual void AddFilter(Core::IPVersion ipVersion, IPProtocol ipProtocol, const std::string& address, uint16_t port,
	                       const std::optional<std::string>& otherAddress = std::nullopt) = 0;
	// Forgets the filters and replaces the inner followers: handlers added to OnTCPData and
	// OnTCPConnectionStateChanged before are no longer called.
	virtual void ClearFilters() = 0;
	virtual void Attach(const std::shared_ptr<Communication::EthernetChannel>& channel) = 0;
	virtual void Detach() = 0;
	virtual UDPDataCallback& OnUDPData() = 0;
	virtual TCPDataCallback& OnTCPData() = 0;
	virtual TCPStateCallback& OnTCPConnectionStateChanged() = 0;
};

} // namespace TCPIP
