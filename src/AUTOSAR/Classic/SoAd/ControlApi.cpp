// The control-plane services of the socket adaptor that neither open nor close connections: the
// socket connection of a transmit PDU, the local address of a connection's group (its static
// configuration, or TcpIp), the DHCP host-name option, routing groups in general and per
// connection, and the two drop counters.
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"

#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <stdexcept>

namespace AUTOSAR::Classic {

using namespace SoAdTypes;

namespace {

constexpr uint8_t SidGetSoConId = 0x07, SidRequestIpAddrAssignment = 0x0A, SidReleaseIpAddrAssignment = 0x0B,
                  SidGetLocalAddr = 0x0C, SidGetPhysAddr = 0x0D, SidEnableRouting = 0x0E, SidDisableRouting = 0x0F,
                  SidReadDhcpHostNameOption = 0x1A, SidWriteDhcpHostNameOption = 0x1B,
                  SidEnableSpecificRouting = 0x20, SidDisableSpecificRouting = 0x21,
                  SidGetAndResetMeasurementData = 0x45;

// The DHCP options that carry the host name: the client FQDN of DHCPv4 and of DHCPv6.
constexpr uint8_t DhcpV4HostNameOption = 81;
constexpr uint16_t DhcpV6HostNameOption = 39;

} // namespace

uint8_t SoAdImpl::GetSoConId(uint16_t txPduId, uint16_t* soConId) {
	CheckInitialized(SidGetSoConId);
	const SocketConnection* connection = nullptr;
	if (auto it = tables.ifPduRoutesByTxPduId.find(txPduId); it != tables.ifPduRoutesByTxPduId.end()) {
		const auto& route = *it->second;
		if (devErrorDetect && (route.destinations.size() != 1 || route.destinations.front()->addressesGroup))
			ReportDevError(SidGetSoConId, SOAD_E_INV_PDUID);
		connection = route.connections.empty() ? nullptr : route.connections.front();
	} else if (auto tp = tables.tpPduRoutesByTxPduId.find(txPduId); tp != tables.tpPduRoutesByTxPduId.end()) {
		connection = tp->second->destination->connection;
	}
	if (!connection) {
		if (devErrorDetect)
			ReportDevError(SidGetSoConId, SOAD_E_INV_PDUID);
		return E_NOT_OK;
	}
	if (!soConId)
		return InvalidArgument(SidGetSoConId), E_NOT_OK;
	*soConId = connection->SoConId();
	return E_OK;
}

uint8_t SoAdImpl::GetLocalAddr(uint16_t soConId, TcpIp_SockAddrType* local, uint8_t* netmask,
                               TcpIp_SockAddrType* router) {
	CheckInitialized(SidGetLocalAddr);
	auto* connection = Connection(SidGetLocalAddr, soConId);
	if (!connection)
		return E_NOT_OK;
	const auto& group = *connection->group;
	if (!local || !netmask || !router || local->domain != group.domain || !group.localAddress ||
	    !group.defaultRouter || !group.netmask)
		return InvalidArgument(SidGetLocalAddr), E_NOT_OK;
	group.localAddress->CopyToSockAddr(*local);
	group.defaultRouter->CopyToSockAddr(*router);
	*netmask = *group.netmask;
	return E_OK;
}

uint8_t SoAdImpl::GetPhysAddr(uint16_t soConId, uint8_t* physAddr) {
	CheckInitialized(SidGetPhysAddr);
	auto* connection = Connection(SidGetPhysAddr, soConId);
	if (!connection)
		return E_NOT_OK;
	return TcpIpTable().GetPhysAddr(connection->group->localAddressId, physAddr);
}

uint8_t SoAdImpl::RequestIpAddrAssignment(uint16_t soConId, TcpIp_IpAddrAssignmentType type,
                                          const TcpIp_SockAddrType* local, uint8_t netmask,
                                          const TcpIp_SockAddrType* router) {
	CheckInitialized(SidRequestIpAddrAssignment);
	auto* connection = Connection(SidRequestIpAddrAssignment, soConId);
	if (!connection)
		return E_NOT_OK;
	return TcpIpTable().RequestIpAddrAssignment(connection->group->localAddressId, type, local, netmask, router);
}

uint8_t SoAdImpl::ReleaseIpAddrAssignment(uint16_t soConId) {
	CheckInitialized(SidReleaseIpAddrAssignment);
	auto* connection = Connection(SidReleaseIpAddrAssignment, soConId);
	if (!connection)
		return E_NOT_OK;
	return TcpIpTable().ReleaseIpAddrAssignment(connection->group->localAddressId);
}

uint8_t SoAdImpl::ReadDhcpHostNameOption(uint16_t soConId, uint8_t* length, uint8_t* data) {
	CheckInitialized(SidReadDhcpHostNameOption);
	auto* connection = Connection(SidReadDhcpHostNameOption, soConId);
	if (!connection)
		return E_NOT_OK;
	if (!length)
		return InvalidArgument(SidReadDhcpHostNameOption), E_NOT_OK;
	const auto& group = *connection->group;
	if (group.domain == TCPIP_AF_INET)
		return TcpIpTable().DhcpReadOption(group.localAddressId, DhcpV4HostNameOption, length, data);
	uint16_t wideLength = *length;
	const uint8_t result = TcpIpTable().DhcpV6ReadOption(group.localAddressId, DhcpV6HostNameOption, &wideLength, data);
	*length = uint8_t(wideLength);
	return result;
}

uint8_t SoAdImpl::WriteDhcpHostNameOption(uint16_t soConId, uint8_t length, const uint8_t* data) {
	CheckInitialized(SidWriteDhcpHostNameOption);
	auto* connection = Connection(SidWriteDhcpHostNameOption, soConId);
	if (!connection)
		return E_NOT_OK;
	const auto& group = *connection->group;
	if (group.domain == TCPIP_AF_INET)
		return TcpIpTable().DhcpWriteOption(group.localAddressId, DhcpV4HostNameOption, length, data);
	return TcpIpTable().DhcpV6WriteOption(group.localAddressId, DhcpV6HostNameOption, length, data);
}

RoutingGroup* SoAdImpl::FindRoutingGroup(uint8_t serviceId, uint8_t routingGroupId) {
	auto it = tables.routingGroupsById.find(routingGroupId);
	if (it != tables.routingGroupsById.end())
		return it->second;
	InvalidArgument(serviceId);
	return nullptr;
}

uint8_t SoAdImpl::SwitchRouting(uint8_t serviceId, uint8_t routingGroupId, bool enable) {
	CheckInitialized(serviceId);
	auto* routingGroup = FindRoutingGroup(serviceId, routingGroupId);
	if (!routingGroup)
		return E_NOT_OK;
	routingGroup->enabled = enable;
	return E_OK;
}

uint8_t SoAdImpl::SwitchSpecificRouting(uint8_t serviceId, uint8_t routingGroupId, uint16_t soConId, bool enable) {
	CheckInitialized(serviceId);
	auto* routingGroup = FindRoutingGroup(serviceId, routingGroupId);
	if (!routingGroup)
		return E_NOT_OK;
	routingGroup->enabledFor[tables.connectionsBySoConId.at(soConId)] = enable;
	return E_OK;
}

uint8_t SoAdImpl::EnableRouting(uint8_t routingGroupId) {
	return SwitchRouting(SidEnableRouting, routingGroupId, true);
}

uint8_t SoAdImpl::DisableRouting(uint8_t routingGroupId) {
	return SwitchRouting(SidDisableRouting, routingGroupId, false);
}

uint8_t SoAdImpl::EnableSpecificRouting(uint8_t routingGroupId, uint16_t soConId) {
	return SwitchSpecificRouting(SidEnableSpecificRouting, routingGroupId, soConId, true);
}

uint8_t SoAdImpl::DisableSpecificRouting(uint8_t routingGroupId, uint16_t soConId) {
	return SwitchSpecificRouting(SidDisableSpecificRouting, routingGroupId, soConId, false);
}

uint8_t SoAdImpl::GetAndResetMeasurementData(uint8_t index, uint8_t reset, uint32_t* value) {
	auto lock = LockConfiguration();
	CheckInitialized(SidGetAndResetMeasurementData);
	const auto& config = static_cast<const rpc::SoAdType&>(*GetModuleConfig());
	if (!config.soadgeneral().soadgetandresetmeasurementdataapi())
		throw std::logic_error("SoAd_GetAndResetMeasurementData() was called but it is disabled (via configuration "
		                       "parameter SoAdGetAndResetMeasurementDataApi).");
	auto readAndReset = [&](uint32_t& counter) {
		if (value)
			*value = counter;
		if (reset)
			counter = 0;
		return E_OK;
	};
	switch (index) {
	case 1: return readAndReset(droppedTcpPdus);
	case 2: return readAndReset(droppedUdpPdus);
	case 255:
		if (reset)
			droppedTcpPdus = droppedUdpPdus = 0;
		return E_OK;
	default: return E_NOT_OK;
	}
}

} // namespace AUTOSAR::Classic
