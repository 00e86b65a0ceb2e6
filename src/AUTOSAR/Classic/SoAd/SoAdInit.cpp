// SoAd_Init: builds the records and index tables from the module's copy of the configuration.
// Records are created first (routes, socket routes, groups with their connections, routing
// groups), then linked kind by kind, then indexed; an index keeps the first record of a key.
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"

#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "Core/Logger.h"

#include <regex>
#include <stdexcept>

namespace AUTOSAR::Classic {

namespace {

using namespace SoAdTypes;

struct Pattern {
	const char* text;
	std::regex regex;
	explicit Pattern(const char* text) : text(text), regex(text) {}
};

const Pattern& PduPattern() {
	static const Pattern p("#\\/EcuC\\/EcucConfigSet\\/EcucPduCollection\\/Pdu\\/(\\d+)");
	return p;
}
const Pattern& MetaDataPattern() {
	static const Pattern p("#\\/EcuC\\/EcucConfigSet\\/EcucPduCollection\\/MetaDataType\\/(\\d+)");
	return p;
}
const Pattern& BswModulePattern() {
	static const Pattern p("#\\/SoAd\\/SoAdBswModules\\/(\\d+)");
	return p;
}
const Pattern& LocalAddrPattern() {
	static const Pattern p("#\\/TcpIp\\/TcpIpConfig\\/TcpIpLocalAddr\\/(\\d+)");
	return p;
}
const Pattern& ConnectionPattern() {
	static const Pattern p(
	    "#\\/SoAd\\/SoAdConfig\\/SoAdSocketConnectionGroup\\/(\\d+)\\/SoAdSocketConnection\\/(\\d+)");
	return p;
}
const Pattern& GroupPattern() {
	static const Pattern p("#\\/SoAd\\/SoAdConfig\\/SoAdSocketConnectionGroup\\/(\\d+)");
	return p;
}
const Pattern& RoutingGroupPattern() {
	static const Pattern p("#\\/SoAd\\/SoAdConfig\\/SoAdRoutingGroup\\/(\\d+)");
	return p;
}

template <typename List>
const auto& Resolve(const std::string& reference, const Pattern& pattern, const List& list) {
	return list.Get(int(ResolveIndex(reference, pattern.text, pattern.regex, std::size_t(list.size()))));
}

// What building one ECU's tables needs at hand.
struct Builder {
	const ECUConfiguration::Message& ecu;
	Tables& t;
	LinkScope& scope;

	const rpc::SoAdConfigType& Config() const { return ecu.soad().soadconfig(); }

	// The EcuC PDU (and its metadata type) of a reference, registered under SoAd's local id.
	template <typename Record>
	void AttachPdu(Record& record, const std::string& reference, uint64_t id) {
		const auto& collection = ecu.ecuc().ecucconfigset().ecucpducollection();
		record.pdu = &Resolve(reference, PduPattern(), collection.pdu());
		scope.RegisterPduId("SoAd", reference, PduIdType(id));
		if (!record.pdu->metadatatyperef().empty())
			record.metaDataType = &Resolve(record.pdu->metadatatyperef(), MetaDataPattern(), collection.metadatatype());
	}

	const rpc::SoAdSocketConnectionType& ResolveConnection(const std::string& reference) const {
		auto match = ECUConfiguration::ResolveReference(reference, ConnectionPattern().text, ConnectionPattern().regex);
		try {
			const auto& group = Config().soadsocketconnectiongroup(
			    int(ECUConfiguration::Index(match, 1, Config().soadsocketconnectiongroup_size())));
			return group.soadsocketconnection(int(ECUConfiguration::Index(match, 2, group.soadsocketconnection_size())));
		} catch (const std::out_of_range& e) {
			throw std::runtime_error(e.what());
		}
	}

	SocketConnection* ConnectionRecord(const std::string& reference) {
		return FindRecordForConfig(t.socketConnections, &ResolveConnection(reference));
	}

	// A connection or a whole group: sets the group and adds the connections.
	void AddConnectionsOf(const std::string& reference, SocketConnectionGroup*& group,
	                      std::vector<SocketConnection*>& connections) {
		if (std::regex_match(reference, ConnectionPattern().regex)) {
			auto* connection = ConnectionRecord(reference);
			AddUnique(connections, connection);
			group = connection->group;
			return;
		}
		const auto& config = Resolve(reference, GroupPattern(), Config().soadsocketconnectiongroup());
		group = FindRecordForConfig(t.socketConnectionGroups, &config);
		for (auto* connection : group->connections)
			AddUnique(connections, connection);
	}

	void AddRoutingGroups(const google::protobuf::RepeatedPtrField<std::string>& references,
	                      std::vector<RoutingGroup*>& routingGroups) {
		for (const auto& reference : references)
			AddUnique(routingGroups, FindRecordForConfig(t.routingGroups, &Resolve(reference, RoutingGroupPattern(),
			                                                                         Config().soadroutinggroup())));
	}

	void CreateGroup(const rpc::SoAdSocketConnectionGroupType& config) {
		auto& group = t.socketConnectionGroups.emplace_back();
		group.config = &config;
		if (!config.soadsocketsoconmodechgnotifupperlayerref().empty()) {
			group.upperLayerModule =
			    &Resolve(config.soadsocketsoconmodechgnotifupperlayerref(), BswModulePattern(), ecu.soad().soadbswmodules());
			group.upperLayer = UpperLayerOfModuleRef(group.upperLayerModule->soadbswmoduleref());
		}
		group.localPort = uint16_t(config.soadsocketlocalport());
		group.automaticSetup = config.soadsocketautomaticsoconsetup();
		group.ipProtocol = config.soadsocketprotocol().has_soadsockettcp() ? 6 : 17;
		const auto& local =
		    Resolve(config.soadsocketlocaladdressref(), LocalAddrPattern(), ecu.tcpip().tcpipconfig().tcpiplocaladdr());
		group.localAddressId = uint8_t(local.tcpipaddrid());
		switch (local.tcpipdomaintype()) {
		case 0: group.domain = TCPIP_AF_INET; break;
		case 1: group.domain = TCPIP_AF_INET6; break;
		default: throw std::runtime_error("Unrecognized domain type");
		}
		if (local.has_tcpipstaticipaddressconfig()) {
			const auto& fixed = local.tcpipstaticipaddressconfig();
			group.localAddress = MakeAddress(group.domain, fixed.tcpipstaticipaddress(), group.localPort);
			try {
				group.defaultRouter = MakeAddress(group.domain, fixed.tcpipdefaultrouter(), group.localPort);
			} catch (const std::runtime_error&) {
			}
			group.netmask = uint8_t(fixed.tcpipnetmask());
		}
		for (const auto& connectionConfig : config.soadsocketconnection()) {
			auto& connection = t.socketConnections.emplace_back();
			connection.config = &connectionConfig;
			connection.os = &scope.Ensure<OsLinkScope>();
		}
	}

	static DomainAgnosticIpAddressAndPort MakeAddress(uint16_t domain, const std::string& text, uint16_t port) {
		if (domain == TCPIP_AF_INET)
			return Ipv4AddressAndPort(text, port);
		return Ipv6AddressAndPort(text, port);
	}
};

template <typename Map, typename Records, typename Key>
void Index(Map& map, Records& records, Key key) {
	for (auto& record : records)
		map.try_emplace(key(record), &record);
}

} // namespace

void SoAdImpl::BuildTables() {
	if (!linkScope)
		throw std::logic_error("SoAd_Init was called before PreCompile");
	Builder b{*snapshot, tables, *linkScope};
	auto& t = tables;
	const auto& config = b.Config();
	const rpc::SoAdSocketRouteDestType& noDestination = rpc::SoAdSocketRouteDestType::default_instance();

	// 1. Records.
	for (const auto& route : config.soadpduroute()) {
		if (route.soadtxupperlayertype() == rpc::SoAdPduRouteType::SoAdTxUpperLayerType_TP) {
			auto& record = t.tpPduRoutes.emplace_back();
			record.config = &route;
			b.AttachPdu(record, route.soadtxpduref(), route.soadtxpduid());
			for (const auto& dest : route.soadpduroutedest())
				t.tpPduRouteDests.emplace_back().config = &dest;
		} else {
			auto& record = t.ifPduRoutes.emplace_back();
			record.config = &route;
			b.AttachPdu(record, route.soadtxpduref(), route.soadtxpduid());
			for (const auto& dest : route.soadpduroutedest()) {
				auto& destRecord = t.ifPduRouteDests.emplace_back();
				destRecord.config = &dest;
				destRecord.addressesGroup =
				    std::regex_match(dest.soadtxsocketconnorsocketconnbundleref(), GroupPattern().regex);
			}
		}
	}
	auto destinationOf = [&](const rpc::SoAdSocketRouteType& route) -> const rpc::SoAdSocketRouteDestType& {
		return route.has_soadsocketroutedest() ? route.soadsocketroutedest() : noDestination;
	};
	for (const auto& route : config.soadsocketroute()) {
		const auto& dest = destinationOf(route);
		auto create = [&](auto& routes, auto& dests) {
			routes.emplace_back().config = &route;
			auto& destRecord = dests.emplace_back();
			destRecord.config = &dest;
			b.AttachPdu(destRecord, dest.soadrxpduref(), dest.soadrxpduid());
		};
		if (dest.soadrxupperlayertype() == rpc::SoAdSocketRouteDestType::SoAdRxUpperLayerType_TP)
			create(t.tpSocketRoutes, t.tpSocketRouteDests);
		else
			create(t.ifSocketRoutes, t.ifSocketRouteDests);
	}
	for (const auto& group : config.soadsocketconnectiongroup())
		b.CreateGroup(group);
	for (const auto& routingGroup : config.soadroutinggroup()) {
		auto& record = t.routingGroups.emplace_back();
		record.config = &routingGroup;
		record.enabled = routingGroup.soadroutinggroupisenabledatinit();
	}
	// Groups and connections know each other before the routes refer to them.
	{
		auto connection = t.socketConnections.begin();
		for (auto& group : t.socketConnectionGroups)
			for (int i = 0; i < group.config->soadsocketconnection_size(); ++i, ++connection) {
				connection->group = &group;
				group.connections.push_back(&*connection);
			}
	}

	// 2. Links.
	for (auto& route : t.ifPduRoutes)
		for (const auto& destConfig : route.config->soadpduroutedest()) {
			auto* dest = FindRecordForConfig(t.ifPduRouteDests, &destConfig);
			dest->route = &route;
			b.AddConnectionsOf(destConfig.soadtxsocketconnorsocketconnbundleref(), dest->group, dest->connections);
			b.AddRoutingGroups(destConfig.soadtxroutinggroupref(), dest->routingGroups);
			AddUnique(route.destinations, dest);
			AddUnique(route.groups, dest->group);
			for (auto* c : dest->connections)
				AddUnique(route.connections, c);
			for (auto* r : dest->routingGroups)
				AddUnique(route.routingGroups, r);
		}
	for (auto& route : t.tpPduRoutes) {
		if (route.config->soadpduroutedest_size() == 0)
			throw std::runtime_error("Could not find abstractred equivalent of configuration object in container");
		for (const auto& destConfig : route.config->soadpduroutedest()) {
			auto* dest = FindRecordForConfig(t.tpPduRouteDests, &destConfig);
			dest->route = &route;
			dest->connection = b.ConnectionRecord(destConfig.soadtxsocketconnorsocketconnbundleref());
			dest->group = dest->connection->group;
			b.AddRoutingGroups(destConfig.soadtxroutinggroupref(), dest->routingGroups);
		}
		route.destination = FindRecordForConfig(t.tpPduRouteDests, &route.config->soadpduroutedest(0));
	}
	for (auto& route : t.ifSocketRoutes) {
		route.destination = FindRecordForConfig(t.ifSocketRouteDests, &destinationOf(*route.config));
		route.destination->route = &route;
		b.AddConnectionsOf(route.config->soadrxsocketconnorsocketconnbundleref(), route.group, route.connections);
		b.AddRoutingGroups(route.destination->config->soadrxroutinggroupref(), route.destination->routingGroups);
	}
	for (auto& route : t.tpSocketRoutes) {
		route.destination = FindRecordForConfig(t.tpSocketRouteDests, &destinationOf(*route.config));
		route.destination->route = &route;
		route.connection = b.ConnectionRecord(route.config->soadrxsocketconnorsocketconnbundleref());
		route.group = route.connection->group;
		b.AddRoutingGroups(route.destination->config->soadrxroutinggroupref(), route.destination->routingGroups);
	}
	for (auto& dest : t.ifPduRouteDests) {
		AddUnique(dest.group->ifPduRouteDests, &dest);
		for (auto* c : dest.connections)
			AddUnique(c->ifPduRouteDests, &dest);
		for (auto* r : dest.routingGroups)
			AddUnique(r->ifPduRouteDests, &dest);
	}
	for (auto& dest : t.tpPduRouteDests) {
		AddUnique(dest.group->tpPduRouteDests, &dest);
		AddUnique(dest.connection->tpPduRouteDests, &dest);
		for (auto* r : dest.routingGroups)
			AddUnique(r->tpPduRouteDests, &dest);
	}
	for (auto& route : t.ifSocketRoutes) {
		AddUnique(route.group->ifSocketRoutes, &route);
		for (auto* c : route.connections)
			AddUnique(c->ifSocketRoutes, &route);
		for (auto* r : route.destination->routingGroups)
			AddUnique(r->ifSocketRouteDests, route.destination);
	}
	for (auto& route : t.tpSocketRoutes) {
		AddUnique(route.group->tpSocketRoutes, &route);
		AddUnique(route.connection->tpSocketRoutes, &route);
		for (auto* r : route.destination->routingGroups)
			AddUnique(r->tpSocketRouteDests, route.destination);
	}
	for (auto& connection : t.socketConnections) {
		connection.collectsUdpPdus =
		    connection.tpPduRouteDests.empty() &&
		    std::any_of(connection.ifPduRouteDests.begin(), connection.ifPduRouteDests.end(), [](auto* dest) {
			    return dest->config->soadtxudptriggermode() == rpc::SoAdPduRouteDestType::SoAdTxUdpTriggerMode_TRIGGER_NEVER;
		    });
		if (!connection.config->has_soadsocketremoteaddress())
			continue;
		const auto& remote = connection.config->soadsocketremoteaddress();
		try {
			connection.configuredRemote = Builder::MakeAddress(connection.group->domain, remote.soadsocketremoteipaddress(),
			                                                   uint16_t(remote.soadsocketremoteport()));
			connection.remote = connection.configuredRemote;
		} catch (const std::runtime_error&) {
			Core::Log("AUTOSAR SoAd").w() << "Not setting remote address to invalid address "
			                              << remote.soadsocketremoteipaddress();
		}
	}

	// 3. Indices.
	Index(t.ifPduRoutesByTxPduId, t.ifPduRoutes, [](auto& r) { return uint16_t(r.config->soadtxpduid()); });
	Index(t.tpPduRoutesByTxPduId, t.tpPduRoutes, [](auto& r) { return uint16_t(r.config->soadtxpduid()); });
	Index(t.ifSocketRouteDestsByRxPduId, t.ifSocketRouteDests, [](auto& d) { return uint16_t(d.config->soadrxpduid()); });
	Index(t.tpSocketRouteDestsByRxPduId, t.tpSocketRouteDests, [](auto& d) { return uint16_t(d.config->soadrxpduid()); });
	Index(t.ifSocketRoutesByHeaderId, t.ifSocketRoutes, [](auto& r) { return uint32_t(r.config->soadrxpduheaderid()); });
	Index(t.tpSocketRoutesByHeaderId, t.tpSocketRoutes, [](auto& r) { return uint32_t(r.config->soadrxpduheaderid()); });
	Index(t.routingGroupsById, t.routingGroups, [](auto& r) { return uint8_t(r.config->soadroutinggroupid()); });
	Index(t.connectionsBySoConId, t.socketConnections, [](auto& c) { return uint16_t(c.config->soadsocketid()); });
}

} // namespace AUTOSAR::Classic
