// Socket connections of the socket adaptor: their modes and notifications, the connection steps
// of the main function (pending remote release, TP cancel, UDP alive supervision, close, open),
// the connection-control API and the callbacks through which TcpIp reports sockets accepted,
// connected and closed.
//
// TcpIp may call back into the module from inside any of its slots (a Close reporting
// TCPIP_TCP_CLOSED): connections are walked by index, no iterator is held across a call-out, and
// a connection's state at each call is the one reached by the steps before it.
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"

#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"

#include <stdexcept>

namespace AUTOSAR::Classic {

using namespace SoAdTypes;

namespace {

constexpr uint8_t SidOpenSoCon = 0x08, SidCloseSoCon = 0x09, SidSetRemoteAddr = 0x10, SidTcpAccepted = 0x15,
                  SidTcpConnected = 0x16, SidTcpIpEvent = 0x17, SidLocalIpAddrAssignmentChg = 0x18,
                  SidMainFunction = 0x19, SidGetRemoteAddr = 0x1C, SidSetUniqueRemoteAddr = 0x1E,
                  SidGetSoConMode = 0x22, SidReleaseRemoteAddr = 0x23;

bool AutomaticSetup(const SocketConnection& connection) {
	return connection.group->automaticSetup;
}

// The domain of a caller's address structure, or 0 for a null pointer.
uint16_t DomainOf(const TcpIp_SockAddrType* address) {
	return address ? address->domain : 0;
}

} // namespace

SocketConnection* SoAdImpl::Connection(uint8_t serviceId, uint16_t soConId) {
	auto it = tables.connectionsBySoConId.find(soConId);
	if (it != tables.connectionsBySoConId.end())
		return it->second;
	if (devErrorDetect)
		ReportDevError(serviceId, SOAD_E_INV_ARG);
	return nullptr;
}

bool SoAdImpl::InvalidArgument(uint8_t serviceId) {
	if (devErrorDetect)
		ReportDevError(serviceId, SOAD_E_INV_ARG);
	return false;
}

void SoAdImpl::SetMode(SocketConnection& connection, SoAd_SoConModeType mode) {
	connection.mode = mode;
	const auto& group = *connection.group;
	if (group.config->soadsocketsoconmodechgnotification() && group.upperLayer != UpperLayer::None)
		UpperSoConModeChg(group, connection.SoConId(), mode);
}

void SoAdImpl::AbortTpSessions(SocketConnection& connection) {
	connection.ClearIfAwaitingConfirmation();
	if (auto* session = std::exchange(connection.tpTransmitSession, nullptr))
		UpperTpTxConfirmation(*connection.group, session->route->config->soadtxpduref(), E_NOT_OK);
}

void SoAdImpl::EndTpSessions(SocketConnection& connection) {
	connection.ClearIfAwaitingConfirmation();
	if (auto* session = std::exchange(connection.tpTransmitSession, nullptr)) {
		const bool sent = connection.stream.Size() == 0 && connection.bytesAwaitingConfirmation == 0;
		UpperTpTxConfirmation(*connection.group, session->route->config->soadtxpduref(), sent ? E_OK : E_NOT_OK);
	}
}

void SoAdImpl::MainFunction() {
	CheckInitialized(SidMainFunction);
	// The records never move after SoAd_Init, whatever a call-out does.
	for (auto& connection : tables.socketConnections) {
		ConnectionSteps(connection);
		DataSteps(connection);
	}
}

void SoAdImpl::ConnectionSteps(SocketConnection& connection) {
	if (connection.remoteReleasePending) {
		connection.remoteReleasePending = false;
		connection.RestoreRemoteAddress();
	}
	if (connection.tpTransmitCancelRequested) {
		connection.tpTransmitCancelRequested = false;
		AbortTpSessions(connection);
		connection.RequestClose();
	}
	if (connection.remoteAssignedByBestMatch && connection.group->IsUdp())
		SuperviseUdpAlive(connection);
	if (connection.mode != SOAD_SOCON_OFFLINE && (connection.closeRequested || connection.abortRequested))
		Close(connection);
	if (!connection.socketId && connection.localAddressAssigned && (connection.openRequested || AutomaticSetup(connection)) &&
	    connection.remote)
		Open(connection);
}

void SoAdImpl::SuperviseUdpAlive(SocketConnection& connection) {
	const double timeout = connection.group->Udp().soadsocketudpalivesupervisiontimeout();
	if (timeout == 0)
		return;
	auto& os = *connection.os;
	if (connection.TakeRemoteAccepted()) {
		TickType now;
		os.GetCounterValue(os.TimeSinceBootCounter, &now);
		connection.udpAliveTimer.Start(now.Tick, timeout);
		return;
	}
	if (!connection.udpAliveTimer.IsRunning())
		return;
	// GetElapsedValue moves the value it is given to now; the timer keeps its start.
	TickType start{connection.udpAliveTimer.StartTicks()}, elapsed;
	os.GetElapsedValue(os.TimeSinceBootCounter, &start, &elapsed);
	const double seconds = double(os.OS_TICKS2NS_TimeSinceBootCounter(int64_t(elapsed.Tick))) / 1e9;
	if (connection.udpAliveTimer.Timeout() - seconds < 0) {
		SetMode(connection, SOAD_SOCON_RECONNECT);
		connection.udpAliveTimer.Stop();
		connection.RestoreRemoteAddress();
	}
}

void SoAdImpl::Close(SocketConnection& connection) {
	const uint8_t abort = connection.abortRequested ? 1 : 0;
	EndTpSessions(connection);
	auto& group = *connection.group;
	auto& tcpIp = TcpIpTable();
	// A socket shared with the group (the TCP listen socket, the UDP socket of several
	// connections) closes once, with the last connection that uses it: for TCP the last that
	// holds any socket, for UDP the last that holds that one. Walked by index: a call-out may
	// have changed the connections.
	auto stillUsed = [&](uint16_t shared) {
		for (std::size_t i = 0; i < group.connections.size(); ++i) {
			const auto* other = group.connections[i];
			if (other != &connection && other->socketId && (group.IsTcp() || other->socketId == shared))
				return true;
		}
		return false;
	};
	const auto own = connection.socketId;
	if (own && group.groupSocketId != own)
		tcpIp.Close(*own, abort);
	if (group.groupSocketId && (group.IsTcp() || own == group.groupSocketId) && !stillUsed(*group.groupSocketId)) {
		const uint16_t shared = *group.groupSocketId;
		tcpIp.Close(shared, abort);
		// TcpIp may have reported it closed already.
		if (group.groupSocketId == shared)
			tables.ReleaseGroupSocketId(group);
	}
	tables.ReleaseSocketId(connection);
	DiscardConnectionData(connection);
	SetMode(connection, SOAD_SOCON_OFFLINE);
	connection.closeRequested = false;
	connection.abortRequested = false;
	connection.ReleaseRemoteAddress();
}

bool SoAdImpl::ObtainSocket(const SocketConnectionGroup& group, TcpIp_ProtocolType protocol,
                            std::optional<uint16_t>& obtained) {
	auto& tcpIp = TcpIpTable();
	uint16_t socketId = 0;
	if (tcpIp.SoAdGetSocket(group.domain, protocol, &socketId) != E_OK)
		return false;
	obtained = socketId;
	ApplySocketParameters(socketId, *group.config);
	uint16_t port = group.localPort;
	tcpIp.Bind(socketId, group.localAddressId, &port);
	return true;
}

void SoAdImpl::SetGroupSocketId(SocketConnectionGroup& group, uint16_t socketId) {
	if (tables.groupsBySocketId.count(socketId))
		throw std::logic_error("SocketConnectionGroup::SetSocketId was called on a socket which is already assigned to a "
		                       "SocketConnectionGroup");
	tables.ReleaseGroupSocketId(group);
	group.groupSocketId = socketId;
	tables.groupsBySocketId.emplace(socketId, &group);
}

void SoAdImpl::AbandonSocket(SocketConnection& connection, uint16_t socketId) noexcept {
	if (connection.socketId == socketId)
		tables.ReleaseSocketId(connection);
	if (connection.group->groupSocketId == socketId)
		tables.ReleaseGroupSocketId(*connection.group);
	if (tables.connectionsBySocketId.count(socketId) || tables.groupsBySocketId.count(socketId))
		return;
	try {
		TcpIpTable().Close(socketId, 1);
	} catch (...) {
		// The error that ended the open is the one reported.
	}
}

void SoAdImpl::Open(SocketConnection& connection) {
	auto& group = *connection.group;
	const bool tcp = group.IsTcp();
	if ((!tcp && !group.IsUdp()) || group.connections.empty())
		throw std::logic_error("Catch-all for SocketConnection/SocketConnectionGroup configurations that don't conform to "
		                       "any of the expected combinations");
	auto& tcpIp = TcpIpTable();
	std::optional<uint16_t> obtained;
	try {
		if (tcp && group.Tcp().soadsockettcpinitiate()) {
			if (!ObtainSocket(group, TCPIP_IPPROTO_TCP, obtained))
				return;
			tables.AssignSocketId(connection, *obtained);
			// Connecting last: a TcpIp that connects at once reports it to a connection already
			// waiting for it.
			SetMode(connection, SOAD_SOCON_RECONNECT);
			const auto remote = connection.remote->ToSockAddr();
			tcpIp.TcpConnect(*obtained, &remote.base);
		} else if (tcp) {
			if (group.groupSocketId) {
				// The group listens on one socket for all its connections.
				tables.AssignSocketId(connection, *group.groupSocketId);
				SetMode(connection, SOAD_SOCON_RECONNECT);
			} else {
				if (!ObtainSocket(group, TCPIP_IPPROTO_TCP, obtained))
					return;
				SetGroupSocketId(group, *obtained);
				tables.AssignSocketId(connection, *obtained);
				SetMode(connection, SOAD_SOCON_RECONNECT);
				tcpIp.TcpListen(*obtained, uint16_t(group.connections.size()));
			}
		} else {
			if (group.connections.size() == 1) {
				if (!ObtainSocket(group, TCPIP_IPPROTO_UDP, obtained))
					return;
				tables.AssignSocketId(connection, *obtained);
			} else if (group.groupSocketId) {
				tables.HoldSocketId(connection, *group.groupSocketId);
			} else {
				if (!ObtainSocket(group, TCPIP_IPPROTO_UDP, obtained))
					return;
				SetGroupSocketId(group, *obtained);
				tables.HoldSocketId(connection, *obtained);
			}
			const bool online = group.Udp().soadsocketudplistenonly() || !connection.RemoteHasWildcards();
			SetMode(connection, online ? SOAD_SOCON_ONLINE : SOAD_SOCON_RECONNECT);
		}
	} catch (...) {
		if (obtained)
			AbandonSocket(connection, *obtained);
		throw;
	}
	if (!group.config->soadpduheaderenable() && group.upperLayerModule && group.upperLayerModule->soadtp())
		UpperTpStartOfReceptionOnOpen(connection);
	connection.openRequested = false;
}

void SoAdImpl::UpperTpStartOfReceptionOnOpen(const SocketConnection& connection) {
	PduInfoType empty;
	uint16_t bufferSize = 0;
	if (!connection.tpSocketRoutes.empty()) {
		UpperTpStartOfReception(*connection.group, connection.tpSocketRoutes.front()->destination->config->soadrxpduref(),
		                        &empty, 0, &bufferSize);
		return;
	}
	UpperTpStartOfReceptionById(*connection.group, 0, &empty, 0, &bufferSize);
}

uint8_t SoAdImpl::OpenSoCon(uint16_t soConId) {
	CheckInitialized(SidOpenSoCon);
	auto* connection = Connection(SidOpenSoCon, soConId);
	if (!connection)
		return E_NOT_OK;
	if (AutomaticSetup(*connection))
		ReportDevError(SidOpenSoCon, SOAD_E_INV_ARG);
	connection->openRequested = true;
	return E_OK;
}

uint8_t SoAdImpl::CloseSoCon(uint16_t soConId, uint8_t abort) {
	CheckInitialized(SidCloseSoCon);
	auto* connection = Connection(SidCloseSoCon, soConId);
	if (!connection)
		return E_NOT_OK;
	if (AutomaticSetup(*connection))
		ReportDevError(SidCloseSoCon, SOAD_E_INV_ARG);
	if (abort)
		connection->abortRequested = true;
	else
		connection->RequestClose();
	return E_OK;
}

void SoAdImpl::GetSoConMode(uint16_t soConId, SoAd_SoConModeType* mode) {
	CheckInitialized(SidGetSoConMode);
	const auto* connection = tables.connectionsBySoConId.at(soConId);
	if (!mode) {
		InvalidArgument(SidGetSoConMode);
		return;
	}
	*mode = connection->mode;
}

uint8_t SoAdImpl::SetRemoteAddr(uint16_t soConId, const TcpIp_SockAddrType* remote) {
	CheckInitialized(SidSetRemoteAddr);
	auto* connection = Connection(SidSetRemoteAddr, soConId);
	if (!connection)
		return E_NOT_OK;
	if (devErrorDetect && AutomaticSetup(*connection))
		ReportDevError(SidSetRemoteAddr, SOAD_E_INV_ARG);
	if (DomainOf(remote) != connection->group->domain)
		return InvalidArgument(SidSetRemoteAddr), E_NOT_OK;
	if (connection->IsBusy())
		return E_NOT_OK;
	connection->SetRemoteAddress(DomainAgnosticIpAddressAndPort(*remote), false);
	return E_OK;
}

uint8_t SoAdImpl::SetUniqueRemoteAddr(uint16_t soConId, const TcpIp_SockAddrType* remote, uint16_t* assignedSoConId) {
	CheckInitialized(SidSetUniqueRemoteAddr);
	auto* connection = Connection(SidSetUniqueRemoteAddr, soConId);
	if (!connection)
		return E_NOT_OK;
	if (!remote || !assignedSoConId)
		return InvalidArgument(SidSetUniqueRemoteAddr), E_NOT_OK;
	const DomainAgnosticIpAddressAndPort address(*remote);
	const auto& group = *connection->group;
	if (address.Domain() != group.domain)
		return InvalidArgument(SidSetUniqueRemoteAddr), E_NOT_OK;
	for (const auto* candidate : group.connections)
		if (candidate->remote && *candidate->remote == address) {
			*assignedSoConId = candidate->SoConId();
			return E_OK;
		}
	auto* chosen = Tables::SelectBestMatch(group, address);
	if (!chosen)
		return E_NOT_OK;
	chosen->SetRemoteAddress(address, true);
	*assignedSoConId = chosen->SoConId();
	return E_OK;
}

void SoAdImpl::ReleaseRemoteAddr(uint16_t soConId) {
	CheckInitialized(SidReleaseRemoteAddr);
	auto* connection = Connection(SidReleaseRemoteAddr, soConId);
	if (!connection)
		return;
	if (devErrorDetect && AutomaticSetup(*connection))
		ReportDevError(SidReleaseRemoteAddr, SOAD_E_INV_ARG);
	connection->ReleaseRemoteAddress();
}

uint8_t SoAdImpl::GetRemoteAddr(uint16_t soConId, TcpIp_SockAddrType* remote) {
	CheckInitialized(SidGetRemoteAddr);
	auto* connection = Connection(SidGetRemoteAddr, soConId);
	if (!connection)
		return E_NOT_OK;
	if (!connection->remote)
		return E_NOT_OK;
	if (DomainOf(remote) != connection->group->domain || connection->remote->Domain() != remote->domain)
		return InvalidArgument(SidGetRemoteAddr), E_NOT_OK;
	connection->remote->CopyToSockAddr(*remote);
	return E_OK;
}

uint8_t SoAdImpl::TcpAccepted(uint16_t socketId, uint16_t connectedSocketId, const TcpIp_SockAddrType* remote) {
	CheckInitialized(SidTcpAccepted);
	auto* group = tables.FindSocketConnectionGroupBySocketId(socketId);
	if (!group || !group->IsTcp()) {
		if (devErrorDetect)
			ReportDevError(SidTcpAccepted, SOAD_E_INV_SOCKETID);
		return E_NOT_OK;
	}
	if (group->Tcp().soadsockettcpinitiate())
		return E_NOT_OK;
	auto* first = group->connections.empty() ? nullptr : group->connections.front();
	if (!group->config->soadsocketmsgacceptancefilterenabled() && first && first->mode != SOAD_SOCON_ONLINE) {
		tables.AssignSocketId(*first, connectedSocketId);
		SetMode(*first, SOAD_SOCON_ONLINE);
		return E_OK;
	}
	// A peer of the group's own domain only: its listen socket is of that domain.
	if (DomainOf(remote) != group->domain)
		return InvalidArgument(SidTcpAccepted), E_NOT_OK;
	const DomainAgnosticIpAddressAndPort peer(*remote);
	// A connection that is ONLINE keeps its peer and its socket.
	auto* chosen = Tables::SelectBestMatch(*group, peer, true);
	if (!chosen)
		return E_NOT_OK;
	chosen->SetRemoteAddress(peer, true);
	tables.AssignSocketId(*chosen, connectedSocketId);
	SetMode(*chosen, SOAD_SOCON_ONLINE);
	return E_OK;
}

void SoAdImpl::TcpConnected(uint16_t socketId) {
	CheckInitialized(SidTcpConnected);
	auto* connection = tables.FindSocketConnectionBySocketId(socketId);
	if (!connection) {
		if (devErrorDetect)
			ReportDevError(SidTcpConnected, SOAD_E_INV_SOCKETID);
		return;
	}
	if (connection->mode == SOAD_SOCON_ONLINE)
		return;
	if (connection->group->IsTcp() && connection->group->Tcp().soadsockettcpinitiate())
		SetMode(*connection, SOAD_SOCON_ONLINE);
}

void SoAdImpl::ForgetSocket(SocketConnectionGroup& group, uint16_t socketId) {
	for (std::size_t i = 0; i < group.connections.size(); ++i)
		if (group.connections[i]->socketId == socketId)
			tables.ReleaseSocketId(*group.connections[i]);
}

void SoAdImpl::TcpIpEvent(uint16_t socketId, TcpIp_EventType event) {
	CheckInitialized(SidTcpIpEvent);
	auto unknownSocket = [&] {
		if (devErrorDetect)
			ReportDevError(SidTcpIpEvent, SOAD_E_INV_SOCKETID);
	};
	switch (event) {
	case TCPIP_TCP_FIN_RECEIVED:
		// The mode changes with the TCPIP_TCP_CLOSED that follows.
		TcpIpTable().Close(socketId, 0);
		return;
	case TCPIP_UDP_CLOSED: {
		auto* group = tables.FindSocketConnectionGroupBySocketId(socketId);
		if (!group)
			return unknownSocket();
		tables.ReleaseGroupSocketId(*group);
		for (std::size_t i = 0; i < group->connections.size(); ++i) {
			auto& connection = *group->connections[i];
			if (connection.mode != SOAD_SOCON_ONLINE)
				continue;
			AbortTpSessions(connection);
			tables.ReleaseSocketId(connection);
			DiscardConnectionData(connection);
			SetMode(connection, SOAD_SOCON_RECONNECT);
		}
		ForgetSocket(*group, socketId);
		return;
	}
	case TCPIP_TCP_CLOSED:
		if (auto* group = tables.FindSocketConnectionGroupBySocketId(socketId); group && group->IsTcp()) {
			tables.ReleaseGroupSocketId(*group);
			ForgetSocket(*group, socketId);
			return;
		}
		[[fallthrough]];
	case TCPIP_TCP_RESET: {
		auto* connection = tables.FindSocketConnectionBySocketId(socketId);
		if (!connection || !connection->group->IsTcp())
			return unknownSocket();
		tables.ReleaseSocketId(*connection);
		DiscardConnectionData(*connection);
		if (connection->mode != SOAD_SOCON_ONLINE)
			return;
		AbortTpSessions(*connection);
		SetMode(*connection, SOAD_SOCON_RECONNECT);
		return;
	}
	default:
		if (devErrorDetect)
			ReportDevError(SidTcpIpEvent, SOAD_E_INV_ARG);
		return;
	}
}

void SoAdImpl::LocalIpAddrAssignmentChg(uint8_t localAddrId, TcpIp_IpAddrStateType state) {
	CheckInitialized(SidLocalIpAddrAssignmentChg);
	auto& groups = tables.socketConnectionGroups;
	for (std::size_t g = 0; g < groups.size(); ++g) {
		auto& group = groups[g];
		if (group.localAddressId != localAddrId)
			continue;
		for (std::size_t i = 0; i < group.connections.size(); ++i) {
			auto& connection = *group.connections[i];
			connection.localAddressAssigned = state == TCPIP_IPADDR_STATE_ASSIGNED;
			if (group.config->soadsocketipaddrassignmentchgnotification())
				UpperLocalIpAddrAssignmentChg(group, connection.SoConId(), state);
		}
	}
}

} // namespace AUTOSAR::Classic
