#include "AUTOSAR/Classic/SoAd/Tables.h"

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
	if (!group)
		return Find(connectionsBySocketId, socketId);
	std::vector<BestMatchCandidate> candidates;
	candidates.reserve(group->connections.size());
	for (auto* connection : group->connections)
		candidates.push_back({&connection->remote, connection->config->soadsocketid()});
	auto best = SelectBestMatch(candidates, remote);
	return best ? group->connections[*best] : nullptr;
}

void Tables::AssignSocketId(SocketConnection& connection, uint16_t socketId) {
	ReleaseSocketId(connection);
	connection.socketId = socketId;
	connectionsBySocketId.try_emplace(socketId, &connection);
}

void Tables::ReleaseSocketId(SocketConnection& connection) {
	if (!connection.socketId)
		return;
	connectionsBySocketId.erase(*connection.socketId);
	connection.socketId.reset();
}

void Tables::ReleaseGroupSocketId(SocketConnectionGroup& group) {
	if (!group.groupSocketId)
		return;
	groupsBySocketId.erase(*group.groupSocketId);
	group.groupSocketId.reset();
}

} // namespace AUTOSAR::Classic::SoAdTypes
