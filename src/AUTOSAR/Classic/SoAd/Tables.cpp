#include "AUTOSAR/Classic/SoAd/Tables.h"

#include "Core/Logger.h"

#include <string>

#include <vector>

namespace AUTOSAR::Classic::SoAdTypes {

namespace {

template <typename Map>
auto Find(const Map& map, uint16_t key) -> typename Map::mapped_type {
	auto it = map.find(key);
	return it == map.end() ? nullptr : it->second;
}

SocketConnection* OnlyConnection(const SocketConnectionGroup& group) {
	return group.connections.size() == 1 ? group.connections.front() : nullptr;
}

} // namespace

SocketConnectionGroup* Tables::FindSocketConnectionGroupBySocketId(uint16_t socketId) const {
	return Find(groupsBySocketId, socketId);
}

SocketConnection* Tables::FindSocketConnectionBySocketId(uint16_t socketId) const {
	if (auto* connection = Find(connectionsBySocketId, socketId))
		return connection;
	auto* group = Find(groupsBySocketId, socketId);
	return group ? OnlyConnection(*group) : nullptr;
}

SocketConnection* Tables::FindSocketConnectionBySocketIdPreferGroup(uint16_t socketId) const {
	if (auto* group = Find(groupsBySocketId, socketId))
		return OnlyConnection(*group);
	return Find(connectionsBySocketId, socketId);
}

SocketConnection* Tables::FindSocketConnectionBySocketIdAndRemote(uint16_t socketId,
                                                                  const DomainAgnosticIpAddressAndPort& remote) const {
	auto* group = Find(groupsBySocketId, socketId);
	return group ? SelectBestMatch(*group, remote) : Find(connectionsBySocketId, socketId);
}

SocketConnection* Tables::SelectBestMatch(const SocketConnectionGroup& group,
                                          const DomainAgnosticIpAddressAndPort& remote, bool notOnline) {
	static const std::optional<DomainAgnosticIpAddressAndPort> none;
	std::vector<BestMatchCandidate> candidates;
	candidates.reserve(group.connections.size());
	for (auto* connection : group.connections)
		candidates.push_back({notOnline && connection->mode == SOAD_SOCON_ONLINE ? &none : &connection->remote,
		                      connection->config->soadsocketid()});
	auto best = SoAdTypes::SelectBestMatch(candidates, remote);
	return best ? group.connections[*best] : nullptr;
}

void Tables::AssignSocketId(SocketConnection& connection, uint16_t socketId) {
	HoldSocketId(connection, socketId);
	connectionsBySocketId.try_emplace(socketId, &connection);
}

void Tables::HoldSocketId(SocketConnection& connection, uint16_t socketId) {
	ReleaseSocketId(connection);
	connection.socketId = socketId;
}

void Tables::ReleaseSocketId(SocketConnection& connection) {
	if (!connection.socketId)
		return;
	auto it = connectionsBySocketId.find(*connection.socketId);
	if (it != connectionsBySocketId.end() && it->second == &connection)
		connectionsBySocketId.erase(it);
	connection.socketId.reset();
}

void Tables::ReleaseGroupSocketId(SocketConnectionGroup& group) {
	if (!group.groupSocketId)
		return;
	groupsBySocketId.erase(*group.groupSocketId);
	group.groupSocketId.reset();
}

bool SocketConnection::AcceptRemote(const DomainAgnosticIpAddressAndPort& address) {
	if (!AcceptsRemote(group->config->soadsocketmsgacceptancefilterenabled(), remote, address))
		return false;
	remoteAccepted = true;
	return true;
}

bool SocketConnection::AppendPendingTransmission(const uint8_t* data, uint16_t length, IfPduRouteDest* destination) {
	if (pendingTransmissions.size() >= QueueBound)
		return false;
	pendingTransmissions.push_back({destination, std::vector<uint8_t>(data, data + (data ? length : 0))});
	return true;
}

bool SocketConnection::AppendPendingTransmission(IfPduRouteDest* destination) {
	return PushBounded(pendingTransmissions, PendingTransmission{destination, std::nullopt});
}

std::optional<ReceivedDatagram> SocketConnection::PopReceivedDatagram() {
	if (receivedDatagrams.empty())
		return std::nullopt;
	std::optional<ReceivedDatagram> front(std::move(receivedDatagrams.front()));
	receivedDatagrams.pop_front();
	return front;
}

namespace {

template <typename T>
const T* Alternative(const SocketRouteRef& ref, const char* name) {
	if (auto* held = std::get_if<const T*>(&ref))
		return *held;
	Core::Log("AUTOSAR SoAd").e() << "Expected variant of type " << name << "; actual index was "
	                             << (ref.valueless_by_exception() ? 255 : ref.index());
	return std::get<const T*>(ref);
}

} // namespace

const IfSocketRoute* AsIfSocketRoute(const SocketRouteRef& ref) {
	return Alternative<IfSocketRoute>(ref, "const IfSocketRoute*");
}

const TpSocketRoute* AsTpSocketRoute(const SocketRouteRef& ref) {
	return Alternative<TpSocketRoute>(ref, "const TpSocketRoute*");
}

} // namespace AUTOSAR::Classic::SoAdTypes
