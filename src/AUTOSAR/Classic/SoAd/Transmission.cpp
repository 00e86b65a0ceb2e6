// Transmission of the socket adaptor: interface PDUs sent at once or collected into UDP datagrams
// by trigger mode and nPdu timer, routing-group triggered transmissions, TP SDUs fetched from the
// upper layer by the main function, and the two callbacks through which TcpIp takes data
// (SoAd_CopyTxData) and confirms it (SoAd_TxConfirmation).
//
// TCP transmissions are confirmed in the order they were handed over: each successful TcpTransmit
// leaves (route, length) in the connection's awaited confirmations before the call, so a
// confirmation given inside the call or any time later finds its PDU and confirms it once. A TCP
// connection carries one TP SDU at a time; the next request starts once it was confirmed or ended.
// TcpIp and the upper layers may call back into the module from inside any call-out: nothing is
// held across one but the connection record itself, whose records never move after SoAd_Init.
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"

#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/SoAd/PduHeader.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace AUTOSAR::Classic {

using namespace SoAdTypes;

namespace {

constexpr uint8_t SidIfRoutingGroupTransmit = 0x1D, SidIfSpecificRoutingGroupTransmit = 0x1F, SidTransmit = 0x49,
                  SidTpCancelTransmit = 0x4A, SidCopyTxData = 0x13, SidTxConfirmation = 0x14;
constexpr uint8_t SOAD_E_INV_SOCONID = 9;

bool AnyEnabled(const std::vector<RoutingGroup*>& routingGroups) {
	return std::any_of(routingGroups.begin(), routingGroups.end(), [](const RoutingGroup* g) { return g->enabled; });
}

bool GateAllows(const std::vector<RoutingGroup*>& routingGroups, const SocketConnection& connection) {
	return std::any_of(routingGroups.begin(), routingGroups.end(),
	                   [&](const RoutingGroup* g) { return g->IsEnabledFor(&connection); });
}

bool Collects(const SocketConnection& connection) {
	return connection.group->IsUdp() && connection.collectsUdpPdus;
}

uint16_t PduLength(const rpc::PduType* pdu) {
	return pdu ? uint16_t(pdu->pdulength()) : 0;
}

// Places the PDU header (when the group uses one) and the payload into the buffer.
void Assemble(std::vector<uint8_t>& buffer, bool header, uint32_t headerId, const uint8_t* data, std::size_t length) {
	const std::size_t offset = header ? PduHeaderSize : 0;
	buffer.resize(offset + length);
	if (header)
		EncodePduHeader(headerId, uint32_t(length), buffer.data());
	if (length)
		std::memcpy(buffer.data() + offset, data, length);
}

} // namespace

bool SoAdTypes::HasSoConIdMetaData(const rpc::MetaDataTypeType* type) {
	if (!type)
		return false;
	for (const auto& item : type->metadataitem())
		if (item.metadataitemtype() == rpc::MetaDataItemType::MetaDataItemType_SOCKET_CONNECTION_ID_16)
			return true;
	return false;
}

SoAdImpl::ScratchLease::ScratchLease(Scratch& s)
    : buffer([&]() -> std::vector<uint8_t>& {
	      if (s.depth == s.buffers.size())
		      s.buffers.emplace_back();
	      auto& b = s.buffers[s.depth++];
	      b.clear();
	      return b;
      }()),
      scratch(s) {}

void SoAdImpl::LogBoundOnce(bool& logged, const char* text) {
	if (!std::exchange(logged, true))
		Core::Log("AUTOSAR SoAd").w() << text;
}

uint64_t SoAdImpl::OsNow(SocketConnection& connection) {
	auto& os = *connection.os;
	TickType now;
	os.GetCounterValue(os.TimeSinceBootCounter, &now);
	return now.Tick;
}

double SoAdImpl::OsElapsedSeconds(SocketConnection& connection, uint64_t start) {
	auto& os = *connection.os;
	TickType from{start}, elapsed;
	os.GetElapsedValue(os.TimeSinceBootCounter, &from, &elapsed);
	return double(os.OS_TICKS2NS_TimeSinceBootCounter(int64_t(elapsed.Tick))) / 1e9;
}

uint8_t SoAdImpl::IfTransmit(uint16_t txPduId, const PduInfoType* info) {
	CheckInitialized(SidTransmit);
	auto found = tables.ifPduRoutesByTxPduId.find(txPduId);
	if (found == tables.ifPduRoutesByTxPduId.end()) {
		if (devErrorDetect)
			ReportDevError(SidTransmit, SOAD_E_INV_PDUID);
		return E_NOT_OK;
	}
	if (!info)
		return InvalidArgument(SidTransmit), E_NOT_OK;
	auto& route = *found->second;
	for (const auto* connection : route.connections)
		if (connection->ifAwaitingRoute || connection->tpTransmitSession)
			return E_NOT_OK;
	std::optional<uint16_t> requested;
	if (info->MetaDataPtr && HasSoConIdMetaData(route.metaDataType)) {
		uint16_t id;
		std::memcpy(&id, info->MetaDataPtr, sizeof id);
		requested = id;
	}
	if (!info->SduDataPtr)
		for (const auto* group : route.groups)
			if (!group->upperLayerModule || !group->upperLayerModule->soadiftriggertransmit())
				return InvalidArgument(SidTransmit), E_NOT_OK;
	if (!AnyEnabled(route.routingGroups) || route.destinations.empty())
		return E_NOT_OK;
	bool sent = false, failed = false;
	for (std::size_t d = 0; d < route.destinations.size(); ++d) {
		auto& destination = *route.destinations[d];
		if (info->SduLength == 0 && !destination.group->config->soadpduheaderenable())
			return E_NOT_OK;
		if (destination.addressesGroup && requested &&
		    std::none_of(destination.connections.begin(), destination.connections.end(),
		                 [&](const SocketConnection* c) { return c->SoConId() == *requested; })) {
			if (devErrorDetect)
				ReportDevError(SidTransmit, SOAD_E_INV_SOCONID);
			return E_NOT_OK;
		}
		if (!AnyEnabled(destination.routingGroups))
			continue;
		for (std::size_t i = 0; i < destination.connections.size(); ++i) {
			auto& connection = *destination.connections[i];
			// Only an ONLINE connection with a socket carries data: listen sockets, pending
			// connects and closed connections of a route are passed over.
			if (connection.mode != SOAD_SOCON_ONLINE || !connection.socketId)
				continue;
			if (!GateAllows(destination.routingGroups, connection) || (requested && *requested != connection.SoConId()))
				continue;
			TransmitIfPdu(route, destination, connection, *info, sent, failed);
		}
	}
	return sent && !failed ? E_OK : E_NOT_OK;
}

void SoAdImpl::TransmitIfPdu(IfPduRoute& route, IfPduRouteDest& destination, SocketConnection& connection,
                             const PduInfoType& info, bool& sent, bool& failed) {
	const auto& group = *connection.group;
	const bool lastIsBest =
	    Collects(connection) && route.config->soadtxpducollectionsemantics() ==
	                                rpc::SoAdPduRouteType::SoAdTxPduCollectionSemantics_SOAD_COLLECT_LAST_IS_BEST;
	const uint8_t* data = lastIsBest ? nullptr : info.SduDataPtr;
	std::size_t length = lastIsBest ? 0 : info.SduLength;
	ScratchLease lease(scratch);
	if (group.config->soadpduheaderenable() && data) {
		Assemble(lease.buffer, true, uint32_t(destination.config->soadtxpduheaderid()), data, length);
		data = lease.buffer.data();
		length = lease.buffer.size();
	}
	connection.SetIfAwaitingConfirmation(&route, &destination);
	struct Clear {
		SocketConnection& c;
		~Clear() { c.ClearIfAwaitingConfirmation(); }
	} clear{connection};
	if (group.IsTcp()) {
		if (TcpTransmitAwaited(connection, &route, data, uint32_t(length), 1) == E_OK)
			sent = true;
		else
			failed = true;
		return;
	}
	if (!connection.remote)
		throw std::logic_error("Tried to transmit on a SocketConnection with no remote address assigned");
	if (length > UINT16_MAX) {
		failed = true;
		return;
	}
	if (connection.collectsUdpPdus) {
		bool queued = true;
		if (!lastIsBest)
			queued = connection.AppendPendingTransmission(data, uint16_t(length), &destination);
		else if (std::none_of(connection.pendingTransmissions.begin(), connection.pendingTransmissions.end(),
		                      [&](const PendingTransmission& p) { return p.destination == &destination && !p.bytes; }))
			// The latest data is fetched when the datagram goes: one entry per destination.
			queued = connection.AppendPendingTransmission(&destination);
		if (!queued) {
			LogBoundOnce(loggedTransmitBound, "A socket connection's collected UDP transmissions reached their bound; "
			                                  "further PDUs are refused until the next flush");
			failed = true;
			return;
		}
		UdpTrigger(connection, destination);
		sent = true;
		return;
	}
	const auto remote = connection.remote->ToSockAddr();
	if (TcpIpTable().UdpTransmit(*connection.socketId, data, &remote.base, uint16_t(length)) != E_OK)
		failed = true;
	sent = true;
}

uint8_t SoAdImpl::TcpTransmitAwaited(SocketConnection& connection, IfPduRoute* route, const uint8_t* data,
                                     uint32_t length, uint8_t forceRetrieve) {
	// Awaited before the call: TcpIp may confirm from inside it.
	connection.bytesAwaitingConfirmation += length;
	connection.awaitedConfirmations.push_back({route, length});
	const uint32_t generation = connection.dataGeneration;
	auto undo = [&] {
		if (connection.dataGeneration != generation || connection.awaitedConfirmations.empty())
			return;
		const auto& last = connection.awaitedConfirmations.back();
		if (last.route == route && last.remaining == length) {
			connection.awaitedConfirmations.pop_back();
			connection.SubtractAwaitingConfirmation(length);
		}
	};
	uint8_t result;
	try {
		result = TcpIpTable().TcpTransmit(*connection.socketId, data, length, forceRetrieve);
	} catch (...) {
		undo();
		throw;
	}
	if (result != E_OK)
		undo();
	return result;
}

void SoAdImpl::UdpTrigger(SocketConnection& connection, IfPduRouteDest& destination) {
	if (destination.config->soadtxudptriggermode() == rpc::SoAdPduRouteDestType::SoAdTxUdpTriggerMode_TRIGGER_ALWAYS) {
		FlushPendingTransmissions(connection);
		return;
	}
	double timeout = destination.config->soadtxudptriggertimeout();
	if (timeout == 0)
		timeout = connection.group->Udp().soadsocketudptriggertimeout();
	auto& timer = connection.nPduTimer;
	// An earlier deadline wins; a later one never extends a running timer.
	if (!timer.IsRunning() || timer.Timeout() - OsElapsedSeconds(connection, timer.StartTicks()) > timeout)
		timer.Start(OsNow(connection), timeout);
}

void SoAdImpl::FlushPendingTransmissions(SocketConnection& connection) {
	// The list is taken whole: what a call-out appends waits for the next flush.
	Fifo<PendingTransmission> batch = std::move(connection.pendingTransmissions);
	connection.pendingTransmissions.clear();
	auto& group = *connection.group;
	const bool header = group.config->soadpduheaderenable();
	bool stopped = false;
	for (auto& entry : batch) {
		if (stopped)
			break;
		auto& destination = *entry.destination;
		auto& route = *destination.route;
		const auto& ref = route.config->soadtxpduref();
		ScratchLease lease(scratch);
		auto& buffer = lease.buffer;
		if (entry.bytes) {
			buffer.assign(entry.bytes->begin(), entry.bytes->end());
		} else {
			const uint16_t length = PduLength(route.pdu);
			const std::size_t offset = header ? PduHeaderSize : 0;
			buffer.assign(offset + length, 0);
			PduInfoType pdu;
			pdu.SduDataPtr = buffer.data() + offset;
			pdu.SduLength = length;
			if (UpperIfTriggerTransmit(group, ref, &pdu) != E_OK)
				break;
			if (header)
				EncodePduHeader(uint32_t(destination.config->soadtxpduheaderid()), length, buffer.data());
		}
		uint8_t result = E_NOT_OK;
		if (connection.socketId && connection.remote && connection.mode == SOAD_SOCON_ONLINE) {
			const auto remote = connection.remote->ToSockAddr();
			result = TcpIpTable().UdpTransmit(*connection.socketId, buffer.data(), &remote.base, uint16_t(buffer.size()));
			ReleaseAfterUdpTransmission(connection);
		}
		UpperIfTxConfirmation(group, ref, result);
		stopped = result != E_OK;
	}
	// Entries not sent are discarded without confirmation; the list keeps its storage.
	batch.clear();
	if (connection.pendingTransmissions.empty())
		connection.pendingTransmissions = std::move(batch);
}

void SoAdImpl::ReleaseAfterUdpTransmission(SocketConnection& connection) {
	if (connection.group->automaticSetup && connection.configuredRemote && connection.configuredRemote->HasWildcards()) {
		SetMode(connection, SOAD_SOCON_RECONNECT);
		connection.ReleaseRemoteAddress();
	}
}

void SoAdImpl::CloseAfterConfirmation(SocketConnection& connection) {
	if (connection.group->IsUdp() && connection.group->automaticSetup && connection.configuredRemote &&
	    connection.configuredRemote->HasWildcards())
		connection.RequestClose();
}

uint8_t SoAdImpl::IfRoutingGroupTransmit(uint8_t routingGroupId) {
	CheckInitialized(SidIfRoutingGroupTransmit);
	auto* routingGroup = FindRoutingGroup(SidIfRoutingGroupTransmit, routingGroupId);
	if (!routingGroup || !routingGroup->config->soadroutinggrouptxtriggerable())
		return InvalidArgument(SidIfRoutingGroupTransmit), E_NOT_OK;
	for (auto* destination : routingGroup->ifPduRouteDests)
		for (auto* connection : destination->connections)
			if (!connection->PushTriggerTransmit(destination))
				LogBoundOnce(loggedTransmitBound, "A socket connection's trigger-transmit queue reached its bound; "
				                                  "further routing-group transmissions are refused until it drains");
	return E_OK;
}

uint8_t SoAdImpl::IfSpecificRoutingGroupTransmit(uint8_t routingGroupId, uint16_t soConId) {
	CheckInitialized(SidIfSpecificRoutingGroupTransmit);
	auto* routingGroup = FindRoutingGroup(SidIfSpecificRoutingGroupTransmit, routingGroupId);
	if (!routingGroup || !routingGroup->config->soadroutinggrouptxtriggerable())
		return InvalidArgument(SidIfSpecificRoutingGroupTransmit), E_NOT_OK;
	auto* connection = Connection(SidIfSpecificRoutingGroupTransmit, soConId);
	if (!connection)
		return E_NOT_OK;
	for (auto* destination : routingGroup->ifPduRouteDests)
		if (std::find(destination->connections.begin(), destination->connections.end(), connection) !=
		        destination->connections.end() &&
		    !connection->PushTriggerTransmit(destination))
			LogBoundOnce(loggedTransmitBound, "A socket connection's trigger-transmit queue reached its bound; "
			                                  "further routing-group transmissions are refused until it drains");
	return E_OK;
}

void SoAdImpl::DataSteps(SocketConnection& connection) {
	TriggerTransmitStep(connection);
	TpTransmitStep(connection);
	NPduTimerStep(connection);
	ReceptionStep(connection);
}

void SoAdImpl::TriggerTransmitStep(SocketConnection& connection) {
	auto& group = *connection.group;
	const bool header = group.config->soadpduheaderenable();
	while (auto* destination = connection.PopTriggerTransmit()) {
		// Nothing is fetched for a connection that cannot send.
		if (connection.mode != SOAD_SOCON_ONLINE || !connection.socketId || (group.IsUdp() && !connection.remote))
			continue;
		auto& route = *destination->route;
		const auto& ref = route.config->soadtxpduref();
		const uint16_t length = PduLength(route.pdu);
		const std::size_t offset = header ? PduHeaderSize : 0;
		ScratchLease lease(scratch);
		auto& buffer = lease.buffer;
		buffer.assign(offset + length, 0);
		if (header)
			EncodePduHeader(uint32_t(destination->config->soadtxpduheaderid()), length, buffer.data());
		PduInfoType pdu;
		pdu.SduDataPtr = buffer.data() + offset;
		pdu.SduLength = length;
		if (UpperIfTriggerTransmit(group, ref, &pdu) != E_OK)
			continue;
		if (group.IsTcp()) {
			// A successful send is confirmed through SoAd_TxConfirmation.
			if (TcpTransmitAwaited(connection, &route, buffer.data(), uint32_t(buffer.size()), 0) != E_OK)
				UpperIfTxConfirmation(group, ref, E_NOT_OK);
			continue;
		}
		const auto remote = connection.remote->ToSockAddr();
		const uint8_t result =
		    TcpIpTable().UdpTransmit(*connection.socketId, buffer.data(), &remote.base, uint16_t(buffer.size()));
		ReleaseAfterUdpTransmission(connection);
		UpperIfTxConfirmation(group, ref, result);
	}
}

void SoAdImpl::NPduTimerStep(SocketConnection& connection) {
	auto& timer = connection.nPduTimer;
	if (!timer.IsRunning() || timer.Timeout() - OsElapsedSeconds(connection, timer.StartTicks()) > 0)
		return;
	timer.Stop();
	FlushPendingTransmissions(connection);
}

uint8_t SoAdImpl::TpTransmit(uint16_t txPduId, const PduInfoType* info) {
	CheckInitialized(SidTransmit);
	auto found = tables.tpPduRoutesByTxPduId.find(txPduId);
	if (found == tables.tpPduRoutesByTxPduId.end()) {
		if (devErrorDetect)
			ReportDevError(SidTransmit, SOAD_E_INV_PDUID);
		return E_NOT_OK;
	}
	if (!info)
		return InvalidArgument(SidTransmit), E_NOT_OK;
	auto* destination = found->second->destination;
	auto* connection = destination ? destination->connection : nullptr;
	if (!connection || connection->mode != SOAD_SOCON_ONLINE || connection->ifAwaitingRoute ||
	    connection->tpTransmitSession || info->SduLength == 0 || !AnyEnabled(destination->routingGroups))
		return E_NOT_OK;
	if (!connection->PushTpRequest(destination)) {
		LogBoundOnce(loggedTransmitBound, "A socket connection's TP transmit requests reached their bound; further "
		                                  "requests are refused until they are served");
		return E_NOT_OK;
	}
	connection->pendingTpLengths.push_back(info->SduLength);
	return E_OK;
}

uint8_t SoAdImpl::TpCancelTransmit(uint16_t txPduId) {
	CheckInitialized(SidTpCancelTransmit);
	auto found = tables.tpPduRoutesByTxPduId.find(txPduId);
	if (found == tables.tpPduRoutesByTxPduId.end()) {
		if (devErrorDetect)
			ReportDevError(SidTpCancelTransmit, SOAD_E_INV_PDUID);
		return E_NOT_OK;
	}
	auto* destination = found->second->destination;
	auto* connection = destination ? destination->connection : nullptr;
	if (!connection || !connection->tpTransmitSession)
		return E_NOT_OK;
	connection->tpTransmitCancelRequested = true;
	return E_OK;
}

void SoAdImpl::EndTpTransmit(SocketConnection& connection, uint8_t result) {
	auto* session = std::exchange(connection.tpTransmitSession, nullptr);
	connection.stream.Clear();
	if (session && !(result == E_OK && connection.tpConfirmed))
		UpperTpTxConfirmation(*connection.group, session->route->config->soadtxpduref(), result);
}

void SoAdImpl::TpTransmitStep(SocketConnection& connection) {
	for (;;) {
		if (!connection.tpTransmitSession) {
			auto* destination = connection.PopTpRequest();
			if (!destination)
				return;
			uint16_t length = PduLength(destination->route->pdu);
			if (!connection.pendingTpLengths.empty()) {
				length = connection.pendingTpLengths.front();
				connection.pendingTpLengths.pop_front();
			}
			connection.tpTransmitSession = destination;
			connection.tpSduLength = length;
			connection.tpSduHanded = 0;
			connection.tpConfirmed = false;
			connection.stream.Clear();
		}
		if (connection.mode != SOAD_SOCON_ONLINE || !connection.socketId) {
			EndTpTransmit(connection, E_NOT_OK);
			continue;
		}
		const bool ended = connection.group->IsTcp() ? TcpTpStep(connection) : UdpTpStep(connection);
		if (!ended)
			return;
	}
}

bool SoAdImpl::TcpTpStep(SocketConnection& connection) {
	// Everything handed over: the session ends with its confirmation.
	if (connection.tpSduHanded >= connection.tpSduLength)
		return false;
	auto& group = *connection.group;
	const auto& ref = connection.tpTransmitSession->route->config->soadtxpduref();
	PduInfoType query;
	RetryInfoType retry{TP_CONFPENDING, 0};
	uint16_t available = 0;
	const auto status = UpperTpCopyTxData(group, ref, &query, &retry, &available);
	if (status == BUFREQ_E_BUSY)
		return false;
	if (status != BUFREQ_OK) {
		// The session ends with the close.
		connection.RequestClose();
		return false;
	}
	const uint32_t count = std::min<uint32_t>(available, connection.tpSduLength - connection.tpSduHanded);
	if (count == 0)
		return false;
	connection.tpSduHanded += count;
	if (TcpTransmitAwaited(connection, nullptr, nullptr, count, 0) != E_OK) {
		EndTpTransmit(connection, E_NOT_OK);
		return true;
	}
	if (connection.tpTransmitSession && connection.tpSduHanded >= connection.tpSduLength && !connection.tpConfirmed &&
	    group.Tcp().soadsockettcpimmediatetptxconfirmation()) {
		connection.tpConfirmed = true;
		UpperTpTxConfirmation(group, ref, E_OK);
	}
	return false;
}

bool SoAdImpl::UdpTpStep(SocketConnection& connection) {
	auto& group = *connection.group;
	auto& destination = *connection.tpTransmitSession;
	const auto& ref = destination.route->config->soadtxpduref();
	PduInfoType query;
	RetryInfoType retry{TP_CONFPENDING, 0};
	uint16_t available = 0;
	auto status = UpperTpCopyTxData(group, ref, &query, &retry, &available);
	if (status == BUFREQ_E_BUSY)
		return false;
	if (status != BUFREQ_OK) {
		EndTpTransmit(connection, E_NOT_OK);
		return true;
	}
	const std::size_t missing = connection.tpSduLength - connection.stream.Size();
	const uint16_t count = uint16_t(std::min<std::size_t>(available, missing));
	if (count) {
		ScratchLease lease(scratch);
		lease.buffer.resize(count);
		PduInfoType part;
		part.SduDataPtr = lease.buffer.data();
		part.SduLength = count;
		status = UpperTpCopyTxData(group, ref, &part, &retry, &available);
		if (status != BUFREQ_OK) {
			EndTpTransmit(connection, E_NOT_OK);
			return true;
		}
		connection.stream.Append(lease.buffer.data(), count);
	}
	// An SDU handed over in parts is resumed by later main functions.
	if (connection.stream.Size() < connection.tpSduLength)
		return false;
	if (!connection.remote) {
		EndTpTransmit(connection, E_NOT_OK);
		return true;
	}
	const bool header = group.config->soadpduheaderenable();
	const std::size_t offset = header ? PduHeaderSize : 0;
	ScratchLease lease(scratch);
	auto& datagram = lease.buffer;
	datagram.resize(offset + connection.tpSduLength);
	if (header)
		EncodePduHeader(uint32_t(destination.config->soadtxpduheaderid()), connection.tpSduLength, datagram.data());
	connection.stream.ConsumeStream(datagram.data() + offset, connection.tpSduLength);
	if (datagram.size() > UINT16_MAX) {
		EndTpTransmit(connection, E_NOT_OK);
		return true;
	}
	const auto remote = connection.remote->ToSockAddr();
	const uint8_t result =
	    TcpIpTable().UdpTransmit(*connection.socketId, datagram.data(), &remote.base, uint16_t(datagram.size()));
	if (result == E_OK)
		ReleaseAfterUdpTransmission(connection);
	EndTpTransmit(connection, result == E_OK ? E_OK : E_NOT_OK);
	return true;
}

BufReq_ReturnType SoAdImpl::CopyTxData(uint16_t socketId, uint8_t* buffer, uint16_t bufferLength) {
	CheckInitialized(SidCopyTxData);
	auto* connection = tables.FindSocketConnectionBySocketId(socketId);
	if (!connection || (!connection->ifAwaitingRoute && !connection->tpTransmitSession)) {
		if (devErrorDetect)
			ReportDevError(SidCopyTxData, SOAD_E_INV_SOCKETID);
		return BUFREQ_E_NOT_OK;
	}
	if (!buffer && bufferLength)
		return InvalidArgument(SidCopyTxData), BUFREQ_E_NOT_OK;
	auto& group = *connection->group;
	PduInfoType pdu;
	pdu.SduDataPtr = buffer;
	pdu.SduLength = bufferLength;
	if (connection->ifAwaitingRoute)
		return UpperIfTriggerTransmit(group, connection->ifAwaitingRoute->config->soadtxpduref(), &pdu) == E_OK
		           ? BUFREQ_OK
		           : BUFREQ_E_NOT_OK;
	if (group.IsUdp())
		return connection->stream.ConsumeStream(buffer, bufferLength) ? BUFREQ_OK : BUFREQ_E_NOT_OK;
	uint16_t available = bufferLength;
	return UpperTpCopyTxData(group, connection->tpTransmitSession->route->config->soadtxpduref(), &pdu, nullptr,
	                         &available);
}

void SoAdImpl::TxConfirmation(uint16_t socketId, uint16_t length) {
	CheckInitialized(SidTxConfirmation);
	auto* connection = tables.FindSocketConnectionBySocketId(socketId);
	if (!connection) {
		if (devErrorDetect)
			ReportDevError(SidTxConfirmation, SOAD_E_INV_SOCKETID);
		return;
	}
	auto& group = *connection->group;
	auto& awaited = connection->awaitedConfirmations;
	if (awaited.empty()) {
		// A UDP datagram confirmed from inside the transmit call.
		if (auto* route = connection->ifAwaitingRoute; route && group.IsUdp()) {
			CloseAfterConfirmation(*connection);
			UpperIfTxConfirmation(group, route->config->soadtxpduref(), E_OK);
			return;
		}
		if (devErrorDetect)
			ReportDevError(SidTxConfirmation, SOAD_E_INV_SOCKETID);
		return;
	}
	// More than awaited confirms everything awaited now; less confirms the transmissions it covers.
	uint64_t total = 0;
	for (const auto& entry : awaited)
		total += entry.remaining;
	std::size_t whole = 0;
	uint64_t left = length;
	if (length >= total)
		whole = awaited.size();
	else
		for (const auto& entry : awaited) {
			if (entry.remaining > left)
				break;
			left -= entry.remaining;
			++whole;
		}
	if (whole < awaited.size() && length < total) {
		// The part of the next transmission that this confirmation covers.
		auto it = awaited.begin() + std::ptrdiff_t(whole);
		it->remaining -= left;
	}
	connection->SubtractAwaitingConfirmation(length);
	const uint32_t generation = connection->dataGeneration;
	for (std::size_t i = 0; i < whole; ++i) {
		if (connection->dataGeneration != generation || awaited.empty())
			return;
		const AwaitedConfirmation done = awaited.front();
		awaited.pop_front();
		CloseAfterConfirmation(*connection);
		if (done.route) {
			UpperIfTxConfirmation(group, done.route->config->soadtxpduref(), E_OK);
			continue;
		}
		// The TP SDU is confirmed once all of it was handed over and confirmed.
		const bool more = std::any_of(awaited.begin(), awaited.end(), [](const auto& e) { return !e.route; });
		if (connection->tpTransmitSession && !more && connection->tpSduHanded >= connection->tpSduLength)
			EndTpTransmit(*connection, E_OK);
	}
}

void SoAdImpl::DiscardConnectionData(SocketConnection& connection) {
	++connection.dataGeneration;
	auto& group = *connection.group;
	auto awaited = std::move(connection.awaitedConfirmations);
	connection.awaitedConfirmations.clear();
	connection.bytesAwaitingConfirmation = 0;
	connection.pendingTransmissions.clear();
	connection.triggerTransmitQueue.clear();
	connection.nPduTimer.Stop();
	connection.tcpReassembly.clear();
	connection.tcpSkip = 0;
	auto received = std::move(connection.receivedDatagrams);
	connection.receivedDatagrams.clear();
	auto requests = std::move(connection.pendingTpRequests);
	connection.pendingTpRequests.clear();
	connection.pendingTpLengths.clear();
	// The upper layers hear of what was lost once the records are consistent.
	for (const auto& entry : awaited)
		if (entry.route)
			UpperIfTxConfirmation(group, entry.route->config->soadtxpduref(), E_NOT_OK);
	for (auto* request : requests)
		if (request)
			UpperTpTxConfirmation(group, request->route->config->soadtxpduref(), E_NOT_OK);
	for (const auto& entry : received)
		if (entry.withHeader && entry.started && entry.destination)
			UpperTpRxIndication(group, entry.destination->config->soadrxpduref(), E_NOT_OK);
}

} // namespace AUTOSAR::Classic
