#pragma once
// The run-time tables of the socket adaptor, built by SoAd_Init from the module's own copy of the
// ECU configuration: eleven record kinds that point into that copy and at each other, and the
// index tables by PDU id, header id, routing group id and socket connection id. Records live in
// deques, so the pointers between them stay valid as records are appended; sets are vectors in
// configuration order. Plain data: the ECU mutex of the module's callers guards it.

#include "AUTOSAR/Classic/SoAd/AddressTypes.h"
#include "AUTOSAR/Classic/SoAd/RecordOps.h"
#include "AUTOSAR/Classic/Types.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace AUTOSAR::Classic {

class OsLinkScope;
enum SoAd_SoConModeType : uint8_t { SOAD_SOCON_ONLINE = 0, SOAD_SOCON_RECONNECT = 1, SOAD_SOCON_OFFLINE = 2 };

namespace SoAdTypes {

namespace rpc = morvadelle::tarqo::rpc::AUTOSAR;

// The upper layer of a socket connection group.
enum class UpperLayer : uint8_t { None = 0, PduR = 1, UdpNm = 2, Xcp = 3, Sd = 4, DoIP = 5 };

// Appends the element unless the set already holds it.
template <typename T>
void AddUnique(std::vector<T*>& set, T* element) {
	if (std::find(set.begin(), set.end(), element) == set.end())
		set.push_back(element);
}

struct SocketConnectionGroup;
struct SocketConnection;
struct RoutingGroup;
struct IfPduRoute;
struct TpPduRoute;
struct IfSocketRoute;
struct TpSocketRoute;

struct IfPduRouteDest {
	const rpc::SoAdPduRouteDestType* config = nullptr;
	IfPduRoute* route = nullptr;
	SocketConnectionGroup* group = nullptr;
	std::vector<SocketConnection*> connections;
	std::vector<RoutingGroup*> routingGroups;
	bool addressesGroup = false;
};

struct IfPduRoute {
	const rpc::SoAdPduRouteType* config = nullptr;
	std::vector<IfPduRouteDest*> destinations;
	std::vector<SocketConnectionGroup*> groups;
	std::vector<SocketConnection*> connections;
	std::vector<RoutingGroup*> routingGroups;
	const rpc::PduType* pdu = nullptr;
	const rpc::MetaDataTypeType* metaDataType = nullptr;
};

struct TpPduRouteDest {
	const rpc::SoAdPduRouteDestType* config = nullptr;
	TpPduRoute* route = nullptr;
	SocketConnectionGroup* group = nullptr;
	SocketConnection* connection = nullptr;
	std::vector<RoutingGroup*> routingGroups;
};

struct TpPduRoute {
	const rpc::SoAdPduRouteType* config = nullptr;
	TpPduRouteDest* destination = nullptr;
	const rpc::PduType* pdu = nullptr;
	const rpc::MetaDataTypeType* metaDataType = nullptr;
};

template <typename Route>
struct SocketRouteDest {
	const rpc::SoAdSocketRouteDestType* config = nullptr;
	Route* route = nullptr;
	std::vector<RoutingGroup*> routingGroups;
	const rpc::PduType* pdu = nullptr;
	const rpc::MetaDataTypeType* metaDataType = nullptr;
};
using IfSocketRouteDest = SocketRouteDest<IfSocketRoute>;
using TpSocketRouteDest = SocketRouteDest<TpSocketRoute>;

struct IfSocketRoute {
	const rpc::SoAdSocketRouteType* config = nullptr;
	IfSocketRouteDest* destination = nullptr;
	SocketConnectionGroup* group = nullptr;
	std::vector<SocketConnection*> connections;
};

struct TpSocketRoute {
	const rpc::SoAdSocketRouteType* config = nullptr;
	TpSocketRouteDest* destination = nullptr;
	SocketConnectionGroup* group = nullptr;
	SocketConnection* connection = nullptr;
};

struct SocketConnectionGroup {
	const rpc::SoAdSocketConnectionGroupType* config = nullptr;
	std::vector<SocketConnection*> connections;
	std::vector<IfPduRouteDest*> ifPduRouteDests;
	std::vector<TpPduRouteDest*> tpPduRouteDests;
	std::vector<IfSocketRoute*> ifSocketRoutes;
	std::vector<TpSocketRoute*> tpSocketRoutes;
	UpperLayer upperLayer = UpperLayer::None;
	const rpc::SoAdBswModulesType* upperLayerModule = nullptr;
	std::optional<DomainAgnosticIpAddressAndPort> localAddress;
	std::optional<DomainAgnosticIpAddressAndPort> defaultRouter;
	std::optional<uint8_t> netmask;
	uint16_t localPort = 0;
	uint8_t localAddressId = 0;
	int ipProtocol = 17;
	uint16_t domain = TCPIP_AF_INET;
	std::optional<uint16_t> groupSocketId;
	// SoAdSocketAutomaticSoConSetup, read by every main function.
	bool automaticSetup = false;

	bool IsTcp() const { return ipProtocol == 6; }
	bool IsUdp() const { return ipProtocol == 17; }
	// The TCP or UDP settings of the group, the default message where they are not set.
	const rpc::SoAdSocketTcpType& Tcp() const {
		const auto& protocol = config->soadsocketprotocol();
		return protocol.has_soadsockettcp() ? protocol.soadsockettcp() : rpc::SoAdSocketTcpType::default_instance();
	}
	const rpc::SoAdSocketUdpType& Udp() const {
		const auto& protocol = config->soadsocketprotocol();
		return protocol.has_soadsocketudp() ? protocol.soadsocketudp() : rpc::SoAdSocketUdpType::default_instance();
	}
};

// A PDU waiting on a connection for its transmission: a copy of its bytes for the destination,
// or the destination alone (its bytes are fetched from the upper layer when it goes).
struct PendingTransmission {
	IfPduRouteDest* destination = nullptr;
	std::optional<std::vector<uint8_t>> bytes;
};

// Received TP data waiting for its upper layer: the rest of a header-less stream, or the rest of
// one PDU of a group with PDU headers (`started` once its start of reception was accepted).
struct ReceivedDatagram {
	const TpSocketRouteDest* destination = nullptr;
	std::vector<uint8_t> bytes;
	bool withHeader = false;
	bool started = false;
};

// A TCP transmission handed to TcpIp and not yet confirmed: the bytes still awaited and the
// interface route it was made for (null for the TP transmit session).
struct AwaitedConfirmation {
	IfPduRoute* route = nullptr;
	uint64_t remaining = 0;
};

struct SocketConnection {
	// What the queues of one connection may hold at most; a push beyond it is refused.
	static constexpr std::size_t QueueBound = 4096;

	const rpc::SoAdSocketConnectionType* config = nullptr;
	SocketConnectionGroup* group = nullptr;
	// The state every main function reads first, kept together.
	SoAd_SoConModeType mode = SOAD_SOCON_OFFLINE;
	std::optional<uint16_t> socketId;
	bool tpTransmitCancelRequested = false;
	bool localAddressAssigned = false;
	bool openRequested = false;
	bool closeRequested = false;
	bool abortRequested = false;
	bool remoteReleasePending = false;
	bool remoteAccepted = false;
	bool remoteAssignedByBestMatch = false;
	bool collectsUdpPdus = false;
	std::optional<DomainAgnosticIpAddressAndPort> remote;
	std::optional<DomainAgnosticIpAddressAndPort> configuredRemote;
	std::vector<IfPduRouteDest*> ifPduRouteDests;
	std::vector<TpPduRouteDest*> tpPduRouteDests;
	std::vector<IfSocketRoute*> ifSocketRoutes;
	std::vector<TpSocketRoute*> tpSocketRoutes;
	Fifo<PendingTransmission> pendingTransmissions;
	ConnectionTimer nPduTimer = NPduTimer();
	ConnectionTimer udpAliveTimer = UdpAliveSupervisionTimer();
	Fifo<IfPduRouteDest*> triggerTransmitQueue;
	Fifo<TpPduRouteDest*> pendingTpRequests;
	// The SDU length of each pending TP transmit request, in the same order.
	Fifo<uint16_t> pendingTpLengths;
	// The IF transmission awaiting its confirmation: both set or both null.
	IfPduRoute* ifAwaitingRoute = nullptr;
	IfPduRouteDest* ifAwaitingDest = nullptr;
	TpPduRouteDest* tpTransmitSession = nullptr;
	// The SDU of the session: its length, the bytes handed to TcpIp so far, and whether its
	// confirmation was given already (immediate TCP confirmation).
	uint32_t tpSduLength = 0;
	uint32_t tpSduHanded = 0;
	bool tpConfirmed = false;
	uint64_t bytesAwaitingConfirmation = 0;
	// The TCP transmissions awaiting SoAd_TxConfirmation, oldest first.
	Fifo<AwaitedConfirmation> awaitedConfirmations;
	// TCP stream with PDU headers: the start of a PDU not yet complete, and the payload bytes of
	// an oversized PDU still to be skipped.
	std::vector<uint8_t> tcpReassembly;
	uint64_t tcpSkip = 0;
	// Counts the discards of the connection's data, so that a call-out that closed the connection
	// is noticed by the reception under way.
	uint32_t dataGeneration = 0;
	StreamBuffer stream;
	Fifo<ReceivedDatagram> receivedDatagrams;
	OsLinkScope* os = nullptr;

	// The socket connection id of every API.
	uint16_t SoConId() const { return uint16_t(config->soadsocketid()); }

	void SetRemoteAddress(const std::optional<DomainAgnosticIpAddressAndPort>& address, bool byBestMatch) {
		remote = address;
		remoteAssignedByBestMatch = byBestMatch;
	}
	void RestoreRemoteAddress() { remote = configuredRemote; }
	// Restores the configured remote address, or only marks the release pending while the
	// connection is busy.
	void ReleaseRemoteAddress() {
		if (IsBusy())
			remoteReleasePending = true;
		else
			RestoreRemoteAddress();
	}
	bool RemoteHasWildcards() const { return remote && remote->HasWildcards(); }
	// Not OFFLINE, or a transmission or TP session still under way.
	bool IsBusy() const {
		return mode != SOAD_SOCON_OFFLINE || tpTransmitSession || ifAwaitingRoute || !pendingTransmissions.empty() ||
		       !triggerTransmitQueue.empty() || !awaitedConfirmations.empty();
	}
	// The message acceptance filter of the group; marks the remote accepted when it passes.
	bool AcceptRemote(const DomainAgnosticIpAddressAndPort& address);
	bool TakeRemoteAccepted() { return std::exchange(remoteAccepted, false); }
	// Withdraws a pending open request, otherwise asks for a close.
	void RequestClose() {
		if (openRequested)
			openRequested = false;
		else
			closeRequested = true;
	}

	// The queues answer false, changing nothing, when they hold QueueBound entries already.
	bool AppendPendingTransmission(const uint8_t* data, uint16_t length, IfPduRouteDest* destination);
	bool AppendPendingTransmission(IfPduRouteDest* destination);
	bool PushTriggerTransmit(IfPduRouteDest* destination) { return PushBounded(triggerTransmitQueue, destination); }
	IfPduRouteDest* PopTriggerTransmit() { return PopFront(triggerTransmitQueue); }
	bool PushTpRequest(TpPduRouteDest* destination) { return PushBounded(pendingTpRequests, destination); }
	TpPduRouteDest* PopTpRequest() { return PopFront(pendingTpRequests); }
	bool PushReceivedDatagram(ReceivedDatagram datagram) { return PushBounded(receivedDatagrams, std::move(datagram)); }
	std::optional<ReceivedDatagram> PopReceivedDatagram();

	void SetIfAwaitingConfirmation(IfPduRoute* route, IfPduRouteDest* destination) {
		ifAwaitingRoute = route;
		ifAwaitingDest = destination;
	}
	void ClearIfAwaitingConfirmation() { SetIfAwaitingConfirmation(nullptr, nullptr); }
	void SubtractAwaitingConfirmation(uint64_t count) { SubtractToZero(bytesAwaitingConfirmation, count); }

private:
	template <typename Queue, typename T>
	static bool PushBounded(Queue& queue, T&& value) {
		if (queue.size() >= QueueBound)
			return false;
		queue.push_back(std::forward<T>(value));
		return true;
	}
	template <typename T>
	static T* PopFront(Fifo<T*>& queue) {
		if (queue.empty())
			return nullptr;
		T* front = queue.front();
		queue.pop_front();
		return front;
	}
};

struct RoutingGroup {
	const rpc::SoAdRoutingGroupType* config = nullptr;
	std::vector<IfPduRouteDest*> ifPduRouteDests;
	std::vector<TpPduRouteDest*> tpPduRouteDests;
	std::vector<IfSocketRouteDest*> ifSocketRouteDests;
	std::vector<TpSocketRouteDest*> tpSocketRouteDests;
	bool enabled = false;
	std::unordered_map<const SocketConnection*, bool> enabledFor;

	bool IsEnabledFor(const SocketConnection* connection) const {
		auto it = enabledFor.find(connection);
		return it == enabledFor.end() || it->second;
	}
};

struct Tables {
	std::deque<IfPduRoute> ifPduRoutes;
	std::deque<TpPduRoute> tpPduRoutes;
	std::deque<IfPduRouteDest> ifPduRouteDests;
	std::deque<TpPduRouteDest> tpPduRouteDests;
	std::deque<IfSocketRoute> ifSocketRoutes;
	std::deque<TpSocketRoute> tpSocketRoutes;
	std::deque<IfSocketRouteDest> ifSocketRouteDests;
	std::deque<TpSocketRouteDest> tpSocketRouteDests;
	std::deque<SocketConnectionGroup> socketConnectionGroups;
	std::deque<SocketConnection> socketConnections;
	std::deque<RoutingGroup> routingGroups;

	std::unordered_map<uint16_t, IfPduRoute*> ifPduRoutesByTxPduId;
	std::unordered_map<uint16_t, TpPduRoute*> tpPduRoutesByTxPduId;
	std::unordered_map<uint16_t, IfSocketRouteDest*> ifSocketRouteDestsByRxPduId;
	std::unordered_map<uint16_t, TpSocketRouteDest*> tpSocketRouteDestsByRxPduId;
	std::unordered_map<uint32_t, IfSocketRoute*> ifSocketRoutesByHeaderId;
	std::unordered_map<uint32_t, TpSocketRoute*> tpSocketRoutesByHeaderId;
	std::unordered_map<uint8_t, RoutingGroup*> routingGroupsById;
	std::unordered_map<uint16_t, SocketConnection*> connectionsBySoConId;
	std::unordered_map<uint16_t, SocketConnectionGroup*> groupsBySocketId;
	std::unordered_map<uint16_t, SocketConnection*> connectionsBySocketId;

	// The group whose shared socket has the id, or null.
	SocketConnectionGroup* FindSocketConnectionGroupBySocketId(uint16_t socketId) const;
	// The connection registered under the id; else the only connection of a group registered
	// under it; else null.
	SocketConnection* FindSocketConnectionBySocketId(uint16_t socketId) const;
	// A group registered under the id answers alone (its only connection, or null); else the
	// connection registered under the id, or null.
	SocketConnection* FindSocketConnectionBySocketIdPreferGroup(uint16_t socketId) const;
	// For a group registered under the id, the best match of its connections for the remote;
	// else the connection registered under the id, or null.
	SocketConnection* FindSocketConnectionBySocketIdAndRemote(uint16_t socketId,
	                                                          const DomainAgnosticIpAddressAndPort& remote) const;
	// The best match of the group's connections for the remote (SelectBestMatch of RecordOps.h);
	// with `notOnline` only connections that are not ONLINE are candidates.
	static SocketConnection* SelectBestMatch(const SocketConnectionGroup& group,
	                                         const DomainAgnosticIpAddressAndPort& remote, bool notOnline = false);
	// Holds the socket id for the connection (releasing one it held) and registers it unless the
	// id is registered already.
	void AssignSocketId(SocketConnection& connection, uint16_t socketId);
	// Holds the socket id (releasing one it held) without registering it: a connection on the
	// shared socket of its group.
	void HoldSocketId(SocketConnection& connection, uint16_t socketId);
	// Forgets the connection's socket id and its own registration; nothing when it holds none.
	void ReleaseSocketId(SocketConnection& connection);
	// Forgets the group's shared socket id and its registration; nothing when it holds none.
	void ReleaseGroupSocketId(SocketConnectionGroup& group);
};

// The socket route a received PDU belongs to.
using SocketRouteRef = std::variant<const IfSocketRoute*, const TpSocketRoute*>;

// The alternative held; asking for the other one logs an Error under "AUTOSAR SoAd" ("Expected
// variant of type const IfSocketRoute*; actual index was <index>") and throws
// std::bad_variant_access.
const IfSocketRoute* AsIfSocketRoute(const SocketRouteRef& ref);
const TpSocketRoute* AsTpSocketRoute(const SocketRouteRef& ref);

// The first record whose configuration is that very message; std::runtime_error "Could not find
// abstractred equivalent of configuration object in container" when there is none.
template <typename Records, typename Message>
auto* FindRecordForConfig(Records& records, const Message* config) {
	for (auto& record : records)
		if (record.config == config)
			return &record;
	throw std::runtime_error("Could not find abstractred equivalent of configuration object in container");
}

} // namespace SoAdTypes

} // namespace AUTOSAR::Classic
