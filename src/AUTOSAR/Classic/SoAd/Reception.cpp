// Reception of the socket adaptor: the connection a message belongs to (best match over a group's
// socket, acceptance filter, UDP peer takeover), the split by PDU headers, the routing-group gate
// and the hand-over to IF and TP upper layers, and the main-function step that continues TP data
// an upper layer could not take at once.
//
// What a peer controls is bounded: a TCP stream with PDU headers is reassembled across segments in
// a buffer of at most one PDU (a PDU too long for the AUTOSAR interfaces is skipped without being
// stored), and the TP data waiting for an upper layer is bounded per connection; reaching a bound
// drops with one log line. A connection's received data is discarded when it closes.
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/SoAd/PduHeader.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace AUTOSAR::Classic {

using namespace SoAdTypes;

namespace {

constexpr uint8_t SidRxIndication = 0x12, SidTpCancelReceive = 0x4C;
constexpr uint8_t SOAD_E_INV_ARG_ADDRESS = 3;
// The largest PDU payload the AUTOSAR interfaces can carry (a 16-bit length).
constexpr std::size_t MaxPduPayload = UINT16_MAX;
// The TP data of one connection that may wait for its upper layer.
constexpr std::size_t ReceivedByteBound = std::size_t(1) << 20;

bool GateAllows(const std::vector<RoutingGroup*>& routingGroups, const SocketConnection& connection) {
	return std::any_of(routingGroups.begin(), routingGroups.end(),
	                   [&](const RoutingGroup* g) { return g->IsEnabledFor(&connection); });
}

} // namespace

void SoAdImpl::CountDropped(const SocketConnection& connection) {
	if (connection.group->IsTcp())
		CountDroppedTcpPdu();
	else
		CountDroppedUdpPdu();
}

void SoAdImpl::TcpReceived(const SocketConnection& connection, uint16_t socketId, uint32_t length) {
	if (connection.group->IsTcp())
		TcpIpTable().TcpReceived(socketId, length);
}

bool SoAdImpl::QueueReceived(SocketConnection& connection, ReceivedDatagram datagram) {
	std::size_t queued = datagram.bytes.size();
	for (const auto& entry : connection.receivedDatagrams)
		queued += entry.bytes.size();
	if (queued > ReceivedByteBound || !connection.PushReceivedDatagram(std::move(datagram))) {
		LogBoundOnce(loggedReceiveBound, "The TP data of a socket connection waiting for its upper layer reached its "
		                                 "bound; further TP PDUs are dropped");
		return false;
	}
	return true;
}

void SoAdImpl::RxIndication(uint16_t socketId, const TcpIp_SockAddrType* remote, const uint8_t* buffer,
                            uint16_t length) {
	CheckInitialized(SidRxIndication);
	if (!buffer && length)
		return (void)InvalidArgument(SidRxIndication);
	auto bytes = std::make_shared<std::vector<uint8_t>>(buffer, buffer + (buffer ? length : 0));
	PduInfoType info;
	info.SduDataPtr = bytes->data();
	info.SduLength = length;
	info.Owner = std::move(bytes);
	VXO_RxIndication(socketId, remote, &info);
}

void SoAdImpl::VXO_RxIndication(uint16_t socketId, const TcpIp_SockAddrType* remote, const PduInfoType* info) {
	CheckInitialized(SidRxIndication);
	if (!remote || !info || (!info->SduDataPtr && info->SduLength)) {
		if (devErrorDetect)
			ReportDevError(SidRxIndication, SOAD_E_INV_ARG_ADDRESS);
		return;
	}
	const DomainAgnosticIpAddressAndPort peer(*remote);
	SocketConnection* connection = nullptr;
	if (auto group = tables.groupsBySocketId.find(socketId); group != tables.groupsBySocketId.end()) {
		if (!group->second->IsUdp())
			throw std::logic_error("Tried to use a socket assigned to a TCP SocketConnectionGroup to indicate a message.");
		connection = Tables::SelectBestMatch(*group->second, peer);
		if (!connection)
			return;
	} else if (auto found = tables.connectionsBySocketId.find(socketId); found != tables.connectionsBySocketId.end()) {
		connection = found->second;
	} else {
		if (devErrorDetect)
			ReportDevError(SidRxIndication, SOAD_E_INV_SOCKETID);
		return;
	}
	auto& c = *connection;
	auto& group = *c.group;
	if (!c.AcceptRemote(peer))
		return;
	const auto saved = c.remote;
	bool tookOver = false;
	if (c.mode != SOAD_SOCON_ONLINE && group.IsUdp() && !group.Udp().soadsocketudplistenonly() &&
	    group.config->soadsocketmsgacceptancefilterenabled() && c.RemoteHasWildcards()) {
		c.SetRemoteAddress(peer, true);
		tookOver = true;
		SetMode(c, SOAD_SOCON_ONLINE);
		// A connection of a shared socket takes it as its own.
		if (group.groupSocketId)
			tables.AssignSocketId(c, *group.groupSocketId);
	}
	auto restore = [&] {
		c.SetRemoteAddress(saved, false);
		SetMode(c, SOAD_SOCON_RECONNECT);
	};
	bool delivered;
	try {
		delivered = Deliver(c, socketId, *info);
	} catch (...) {
		if (tookOver)
			restore();
		throw;
	}
	if (tookOver && !delivered)
		restore();
}

bool SoAdImpl::Deliver(SocketConnection& connection, uint16_t socketId, const PduInfoType& info) {
	auto& group = *connection.group;
	if (!group.config->soadpduheaderenable())
		return DeliverWithoutHeader(connection, socketId, info);
	if (group.IsTcp())
		return DeliverTcpStream(connection, socketId, info);
	std::size_t consumed = 0;
	return DeliverWithHeaders(connection, socketId, info, info.SduDataPtr, info.SduLength, consumed);
}

bool SoAdImpl::DeliverTcpStream(SocketConnection& connection, uint16_t socketId, const PduInfoType& info) {
	const uint8_t* data = info.SduDataPtr;
	std::size_t size = info.SduLength;
	// The rest of an oversized PDU is passed over.
	if (connection.tcpSkip) {
		const std::size_t skipped = std::size_t(std::min<uint64_t>(connection.tcpSkip, size));
		connection.tcpSkip -= skipped;
		TcpReceived(connection, socketId, uint32_t(skipped));
		data += skipped;
		size -= skipped;
	}
	if (!size)
		return false;
	const uint32_t generation = connection.dataGeneration;
	std::size_t consumed = 0;
	bool delivered;
	if (connection.tcpReassembly.empty()) {
		delivered = DeliverWithHeaders(connection, socketId, info, data, size, consumed);
		if (connection.dataGeneration != generation)
			return delivered;
		connection.tcpReassembly.assign(data + consumed, data + size);
	} else {
		// Taken out while its PDUs are handed up: a call-out that closes the connection clears it.
		std::vector<uint8_t> stream = std::move(connection.tcpReassembly);
		stream.insert(stream.end(), data, data + size);
		delivered = DeliverWithHeaders(connection, socketId, info, stream.data(), stream.size(), consumed);
		if (connection.dataGeneration != generation)
			return delivered;
		stream.erase(stream.begin(), stream.begin() + std::ptrdiff_t(consumed));
		connection.tcpReassembly = std::move(stream);
	}
	return delivered;
}

bool SoAdImpl::DeliverWithHeaders(SocketConnection& connection, uint16_t socketId, const PduInfoType& info,
                                  const uint8_t* data, std::size_t size, std::size_t& consumed) {
	auto& group = *connection.group;
	const bool tcp = group.IsTcp();
	const bool canFd = group.config->soadpduheaderlengthencoding() == rpc::SOAD_HEADER_LENGTH_CANFD;
	// A UDP group with the strict check delivers nothing of a datagram with a PDU whose length
	// differs from its destination's.
	if (!tcp && group.Udp().soadsocketudpstrictheaderlencheckenabled()) {
		for (std::size_t at = 0; auto header = DecodePduHeader(data + at, size - at, canFd);) {
			if (!PduFits(*header, size - at))
				break;
			const rpc::PduType* pdu = nullptr;
			if (auto r = tables.ifSocketRoutesByHeaderId.find(header->id); r != tables.ifSocketRoutesByHeaderId.end())
				pdu = r->second->destination->pdu;
			else if (auto t = tables.tpSocketRoutesByHeaderId.find(header->id); t != tables.tpSocketRoutesByHeaderId.end())
				pdu = t->second->destination->pdu;
			if (pdu && pdu->pdulength() != header->length)
				return false;
			at += PduHeaderSize + header->length;
		}
	}
	const uint32_t generation = connection.dataGeneration;
	const uint16_t soConId = connection.SoConId();
	bool delivered = false;
	std::size_t at = 0;
	while (auto header = DecodePduHeader(data + at, size - at, canFd)) {
		if (connection.dataGeneration != generation)
			break;
		if (header->length > MaxPduPayload) {
			if (tcp) {
				// Too long for any upper layer: skipped as it arrives, never stored.
				LogBoundOnce(loggedOversizedPdu, "A received PDU header announces more than 65535 bytes; the PDU is "
				                                 "skipped");
				const std::size_t present = std::min<uint64_t>(header->length, size - at - PduHeaderSize);
				connection.tcpSkip = header->length - present;
				TcpReceived(connection, socketId, uint32_t(PduHeaderSize + present));
				at += PduHeaderSize + present;
			}
			break;
		}
		if (!PduFits(*header, size - at))
			break;
		if (tcp)
			TcpReceived(connection, socketId, PduHeaderSize);
		const uint8_t* payload = data + at + PduHeaderSize;
		const uint16_t length = uint16_t(header->length);
		at += PduHeaderSize + length;
		if (auto r = tables.ifSocketRoutesByHeaderId.find(header->id); r != tables.ifSocketRoutesByHeaderId.end()) {
			auto& destination = *r->second->destination;
			if (!GateAllows(destination.routingGroups, connection)) {
				CountDropped(connection);
				continue;
			}
			PduInfoType pdu = info;
			pdu.SduDataPtr = const_cast<uint8_t*>(payload);
			pdu.SduLength = length;
			uint16_t id = soConId;
			pdu.MetaDataPtr = HasSoConIdMetaData(destination.metaDataType) ? reinterpret_cast<uint8_t*>(&id) : nullptr;
			UpperIfRxIndication(group, destination.config->soadrxpduref(), &pdu);
			TcpReceived(connection, socketId, length);
			delivered = true;
			continue;
		}
		auto t = tables.tpSocketRoutesByHeaderId.find(header->id);
		if (t == tables.tpSocketRoutesByHeaderId.end()) {
			linkScope->Ensure<DetLinkScope>().ReportRuntimeError(ModuleId, 0, SidRxIndication, SOAD_E_INV_PDUHEADER_ID);
			continue;
		}
		auto& destination = *t->second->destination;
		if (!GateAllows(destination.routingGroups, connection)) {
			CountDropped(connection);
			continue;
		}
		const auto& ref = destination.config->soadrxpduref();
		// Behind TP data still waiting, the PDU waits too, so the upper layer gets PDUs in order.
		if (!connection.receivedDatagrams.empty()) {
			if (QueueReceived(connection, {&destination, std::vector<uint8_t>(payload, payload + length), true, false}))
				delivered = true;
			else
				CountDropped(connection);
			continue;
		}
		PduInfoType pdu = info;
		pdu.SduDataPtr = const_cast<uint8_t*>(payload);
		pdu.SduLength = length;
		uint16_t bufferSize = 0;
		if (UpperTpStartOfReception(group, ref, &pdu, length, &bufferSize) != BUFREQ_OK) {
			CountDropped(connection);
			continue;
		}
		const uint16_t taken = std::min(length, bufferSize);
		pdu.SduLength = taken;
		if (UpperTpCopyRxData(group, ref, &pdu, &bufferSize) != BUFREQ_OK) {
			UpperTpRxIndication(group, ref, E_NOT_OK);
			CountDropped(connection);
			continue;
		}
		if (taken)
			TcpReceived(connection, socketId, taken);
		delivered = true;
		if (taken == length) {
			UpperTpRxIndication(group, ref, E_OK);
			continue;
		}
		// The rest is continued by the main function.
		if (!QueueReceived(connection, {&destination, std::vector<uint8_t>(payload + taken, payload + length), true, true})) {
			UpperTpRxIndication(group, ref, E_NOT_OK);
			CountDropped(connection);
		}
	}
	consumed = at;
	return delivered;
}

bool SoAdImpl::DeliverWithoutHeader(SocketConnection& connection, uint16_t socketId, const PduInfoType& info) {
	auto& group = *connection.group;
	if (info.SduLength == 0)
		return false;
	if (group.IsUdp() && group.Udp().soadsocketudpstrictheaderlencheckenabled()) {
		for (const auto* route : connection.ifSocketRoutes)
			if (route->destination->pdu && route->destination->pdu->pdulength() != info.SduLength)
				return false;
		for (const auto* route : connection.tpSocketRoutes)
			if (route->destination->pdu && route->destination->pdu->pdulength() != info.SduLength)
				return false;
	}
	const bool open =
	    std::any_of(connection.ifSocketRoutes.begin(), connection.ifSocketRoutes.end(),
	                [&](const IfSocketRoute* r) { return GateAllows(r->destination->routingGroups, connection); }) ||
	    std::any_of(connection.tpSocketRoutes.begin(), connection.tpSocketRoutes.end(),
	                [&](const TpSocketRoute* r) { return GateAllows(r->destination->routingGroups, connection); });
	if (!open) {
		CountDropped(connection);
		return false;
	}
	std::optional<uint32_t> received;
	const uint16_t soConId = connection.SoConId();
	for (std::size_t i = 0; i < connection.ifSocketRoutes.size(); ++i) {
		auto& destination = *connection.ifSocketRoutes[i]->destination;
		PduInfoType pdu = info;
		uint16_t id = soConId;
		pdu.MetaDataPtr = HasSoConIdMetaData(destination.metaDataType) ? reinterpret_cast<uint8_t*>(&id) : nullptr;
		UpperIfRxIndication(group, destination.config->soadrxpduref(), &pdu);
		received = info.SduLength;
	}
	for (std::size_t i = 0; i < connection.tpSocketRoutes.size(); ++i) {
		auto& destination = *connection.tpSocketRoutes[i]->destination;
		const auto& ref = destination.config->soadrxpduref();
		PduInfoType query = info;
		query.SduDataPtr = nullptr;
		query.SduLength = 0;
		uint16_t bufferSize = 0;
		if (UpperTpCopyRxData(group, ref, &query, &bufferSize) == BUFREQ_E_NOT_OK) {
			connection.RequestClose();
			CountDropped(connection);
			if (received)
				TcpReceived(connection, socketId, *received);
			return false;
		}
		PduInfoType pdu = info;
		const uint16_t taken = std::min(info.SduLength, bufferSize);
		pdu.SduLength = taken;
		if (UpperTpCopyRxData(group, ref, &pdu, &bufferSize) != BUFREQ_OK)
			continue;
		received = taken;
		if (taken < info.SduLength &&
		    !QueueReceived(connection,
		                   {&destination, std::vector<uint8_t>(info.SduDataPtr + taken, info.SduDataPtr + info.SduLength)}))
			CountDropped(connection);
	}
	if (received)
		TcpReceived(connection, socketId, *received);
	return true;
}

void SoAdImpl::ReceptionStep(SocketConnection& connection) {
	auto& group = *connection.group;
	while (!connection.receivedDatagrams.empty()) {
		// Taken out while the upper layer is called; put back in front when it takes only part.
		auto entry = *connection.PopReceivedDatagram();
		if (!entry.destination)
			continue;
		const auto& ref = entry.destination->config->soadrxpduref();
		const uint32_t generation = connection.dataGeneration;
		auto discarded = [&] {
			if (connection.dataGeneration == generation)
				return false;
			if (entry.withHeader && entry.started)
				UpperTpRxIndication(group, ref, E_NOT_OK);
			return true;
		};
		if (entry.withHeader && !entry.started) {
			PduInfoType start;
			start.SduDataPtr = entry.bytes.data();
			start.SduLength = uint16_t(entry.bytes.size());
			uint16_t bufferSize = 0;
			if (UpperTpStartOfReception(group, ref, &start, uint16_t(entry.bytes.size()), &bufferSize) != BUFREQ_OK) {
				CountDropped(connection);
				if (discarded())
					return;
				continue;
			}
			entry.started = true;
			if (discarded())
				return;
		}
		PduInfoType query;
		uint16_t bufferSize = 0;
		const auto status = UpperTpCopyRxData(group, ref, &query, &bufferSize);
		if (discarded())
			return;
		if (status != BUFREQ_OK && entry.withHeader) {
			UpperTpRxIndication(group, ref, E_NOT_OK);
			CountDropped(connection);
			continue;
		}
		if (status != BUFREQ_OK) {
			connection.RequestClose();
			AbortTpSessions(connection);
		}
		const uint16_t taken = uint16_t(std::min<std::size_t>(entry.bytes.size(), bufferSize));
		PduInfoType pdu;
		pdu.SduDataPtr = entry.bytes.data();
		pdu.SduLength = taken;
		const auto copied = UpperTpCopyRxData(group, ref, &pdu, &bufferSize);
		if (discarded())
			return;
		if (copied != BUFREQ_OK) {
			if (entry.withHeader) {
				UpperTpRxIndication(group, ref, E_NOT_OK);
				CountDropped(connection);
				continue;
			}
			connection.RequestClose();
			AbortTpSessions(connection);
		}
		if (taken && connection.socketId)
			TcpReceived(connection, *connection.socketId, taken);
		if (taken < entry.bytes.size()) {
			entry.bytes.erase(entry.bytes.begin(), entry.bytes.begin() + taken);
			connection.receivedDatagrams.push_front(std::move(entry));
			return;
		}
		if (entry.withHeader)
			UpperTpRxIndication(group, ref, E_OK);
	}
}

uint8_t SoAdImpl::TpCancelReceive(uint16_t rxPduId) {
	CheckInitialized(SidTpCancelReceive);
	if (!tables.tpSocketRouteDestsByRxPduId.count(rxPduId) && devErrorDetect)
		ReportDevError(SidTpCancelReceive, SOAD_E_INV_PDUID);
	return E_NOT_OK;
}

} // namespace AUTOSAR::Classic
