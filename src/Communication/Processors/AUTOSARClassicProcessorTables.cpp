// The identifier tables of the AUTOSAR Classic processor: registrations, lookups,
// deregistrations, and the EcuC PDUs and PduR routing paths written into the ECU configuration.
// Every table operation holds the tables lock alone and calls nothing while it holds it.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "Communication/CANController.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/FlexRayController.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/NetworkEndpoint.h"
#include "Communication/PDU.h"
#include "Communication/Processors/AUTOSARClassicProcessorImpl.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <stdexcept>

namespace Communication::Processors {

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

constexpr const char* GlobalPDURefPrefix = "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/";

// The address of the whole object, the same whichever base the handle points to.
template <typename T>
AUTOSARClassicProcessorImpl::Identity IdentityOf(const std::shared_ptr<T>& object) {
	return object ? dynamic_cast<const void*>(object.get()) : nullptr;
}

template <typename T>
void Require(const std::shared_ptr<T>& object, const char* what) {
	if (!object)
		throw std::invalid_argument(std::string("No ") + what + " given");
}

template <typename Map>
std::optional<typename Map::mapped_type> Find(const Map& map, const typename Map::key_type& key) {
	auto it = map.find(key);
	if (it == map.end())
		return std::nullopt;
	return it->second;
}

template <typename Map>
std::optional<typename Map::mapped_type> Take(Map& map, const typename Map::key_type& key) {
	auto it = map.find(key);
	if (it == map.end())
		return std::nullopt;
	auto value = std::move(it->second);
	map.erase(it);
	return value;
}

std::pair<uint64_t, bool> RegisterIndex(std::unordered_map<std::string, uint64_t>& indices, uint64_t& next,
                                        const std::string& ref) {
	auto [it, added] = indices.try_emplace(ref, next);
	if (added)
		++next;
	return {it->second, added};
}

} // namespace

bool AUTOSARClassicProcessorImpl::SocketConnectionLess::operator()(const SocketConnection& a,
                                                                    const SocketConnection& b) const noexcept {
	if (int c = a.first.Address.Compare(b.first.Address))
		return c < 0;
	if (a.first.Port != b.first.Port)
		return a.first.Port < b.first.Port;
	if (int c = a.second.Address.Compare(b.second.Address))
		return c < 0;
	return a.second.Port < b.second.Port;
}

uint16_t AUTOSARClassicProcessorImpl::Take16(uint32_t& counter, const char* kind) {
	if (counter > UINT16_MAX)
		throw std::runtime_error(ID() + " cannot hold any more " + kind);
	return static_cast<uint16_t>(counter++);
}

std::string AUTOSARClassicProcessorImpl::MakeGlobalPDURef(uint64_t length) {
	return MakeGlobalPDURefFor(nullptr, length);
}

std::string AUTOSARClassicProcessorImpl::MakeGlobalPDURefFor(const std::shared_ptr<PDU>& pdu, uint64_t length) {
	auto w = CurrentWiring();
	if (!w)
		throw std::runtime_error("AUTOSARClassicProcessor has no ECU");
	if (!w->config)
		throw std::runtime_error("AUTOSARClassicProcessor ECUInstance has no ECUConfiguration");
	// ECU mutex, then the configuration, then the tables: the order of every configuring caller.
	// The change is announced when the configuration lock is released, after the tables lock.
	AUTOSAR::Classic::LinkScope::Guard guard(*w->scope);
	auto configLock = w->config->LockConfigurationWrite();
	std::unique_lock lock(tablesMutex);
	const Identity identity = IdentityOf(pdu);
	if (pdu) {
		// Another caller may have made it meanwhile.
		auto it = globalPDURefs.find(identity);
		if (it != globalPDURefs.end() && !it->second.first.expired())
			return it->second.second;
	}
	auto& collection = *w->config->MutableConfiguration().mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	std::string ref = GlobalPDURefPrefix + std::to_string(nextGlobalPDURefNumber++);
	collection.add_pdu()->set_pdulength(length);
	if (pdu)
		globalPDURefs[identity] = {pdu, ref};
	return ref;
}

std::string AUTOSARClassicProcessorImpl::MakeGlobalPDURefForPDU(const std::shared_ptr<PDU>& pdu) {
	Require(pdu, "PDU");
	{
		std::shared_lock lock(tablesMutex);
		auto it = globalPDURefs.find(IdentityOf(pdu));
		if (it != globalPDURefs.end() && !it->second.first.expired())
			return it->second.second;
	}
	// The length is read under the PDU's own lock, before any of the processor's.
	return MakeGlobalPDURefFor(pdu, pdu->Length());
}

std::string AUTOSARClassicProcessorImpl::GetGlobalPDURefForPDU(const std::shared_ptr<PDU>& pdu) {
	std::shared_lock lock(tablesMutex);
	auto it = globalPDURefs.find(IdentityOf(pdu));
	if (it == globalPDURefs.end() || it->second.first.expired())
		return {};
	return it->second.second;
}

uint64_t AUTOSARClassicProcessorImpl::GetIDForCANController(const std::shared_ptr<CANController>& controller) {
	Require(controller, "CAN controller");
	const Identity identity = IdentityOf(controller);
	auto live = [&](uint64_t id) {
		auto it = canControllers.find(id);
		return it != canControllers.end() && it->second.lock() == controller;
	};
	{
		std::shared_lock lock(tablesMutex);
		if (auto id = Find(canControllerIDs, identity); id && live(*id))
			return *id;
	}
	uint64_t id;
	{
		std::unique_lock lock(tablesMutex);
		if (auto known = Find(canControllerIDs, identity)) {
			if (live(*known))
				return *known;
			// A new controller where a destroyed one was.
			canControllers.erase(*known);
			canControllerIDs.erase(identity);
		}
		// The Can driver instances of an ECU are numbered by 8 bits.
		if (nextCANControllerID > UINT8_MAX)
			throw std::runtime_error(ID() + " cannot hold any more CAN Controllers");
		id = nextCANControllerID++;
		canControllerIDs.emplace(identity, id);
		canControllers.emplace(id, controller);
	}
	if (auto w = CurrentWiring())
		WireCANController(*w, id);
	return id;
}

std::weak_ptr<CANController> AUTOSARClassicProcessorImpl::GetCANControllerForID(uint64_t id) {
	std::shared_lock lock(tablesMutex);
	return Find(canControllers, id).value_or(std::weak_ptr<CANController>());
}

uint8_t AUTOSARClassicProcessorImpl::GetIDForFlexRayController(const std::shared_ptr<FlexRayController>& controller) {
	Require(controller, "FlexRay controller");
	const Identity identity = IdentityOf(controller);
	{
		std::shared_lock lock(tablesMutex);
		if (auto id = Find(flexRayControllerIDs, identity))
			return *id;
	}
	std::unique_lock lock(tablesMutex);
	if (auto id = Find(flexRayControllerIDs, identity))
		return *id;
	if (nextFlexRayControllerID >= UINT8_MAX)
		throw std::runtime_error(ID() + " can not hold any more FlexRay Controllers");
	const auto id = static_cast<uint8_t>(nextFlexRayControllerID++);
	flexRayControllerIDs[identity] = id;
	auto& record = flexRayControllers[id];
	record = {};
	record.id = id;
	record.controller = controller;
	return id;
}

std::weak_ptr<FlexRayController> AUTOSARClassicProcessorImpl::GetFlexRayControllerForID(uint8_t id) {
	std::shared_lock lock(tablesMutex);
	auto it = flexRayControllers.find(id);
	return it == flexRayControllers.end() ? std::weak_ptr<FlexRayController>() : it->second.controller;
}

uint16_t AUTOSARClassicProcessorImpl::RegisterFlexRayLPDU(uint8_t controllerId,
                                                          const std::shared_ptr<FrameTriggering>& triggering) {
	Require(triggering, "frame triggering");
	std::shared_ptr<FlexRayController> controller;
	{
		std::unique_lock lock(tablesMutex);
		auto it = flexRayControllers.find(controllerId);
		if (it == flexRayControllers.end())
			throw std::logic_error("Attempted to register FlexRay LPDU for unknown controller");
		auto& record = it->second;
		const Identity identity = IdentityOf(triggering);
		if (record.lpduIDs.count(identity))
			throw std::runtime_error("FlexRay Frame Triggering has already registered a FrIf L-PDU");
		if (record.nextLPDUID < UINT16_MAX) {
			const auto id = static_cast<uint16_t>(record.nextLPDUID++);
			record.lpduIDs[identity] = id;
			record.lpdus[id] = triggering;
			return id;
		}
		controller = record.controller.lock();
	}
	// The controller's URI is formed by the resolver, after the tables lock; an uninitialised
	// controller has none.
	std::string name = std::to_string(controllerId);
	if (controller) {
		try {
			name = controller->URITo(false);
		} catch (const std::exception&) {
		}
	}
	throw std::runtime_error(ID() + " (controller " + name + ") can not hold any more FlexRay Controllers");
}

std::optional<uint16_t> AUTOSARClassicProcessorImpl::DeregisterFlexRayLPDU(uint8_t controllerId,
                                                                           const std::shared_ptr<FrameTriggering>& triggering) {
	std::unique_lock lock(tablesMutex);
	auto it = flexRayControllers.find(controllerId);
	if (it == flexRayControllers.end())
		return std::nullopt;
	auto id = Take(it->second.lpduIDs, IdentityOf(triggering));
	if (id)
		it->second.lpdus.erase(*id);
	return id;
}

std::pair<uint64_t, bool> AUTOSARClassicProcessorImpl::RegisterSourcePDUIndex(const std::string& globalPDURef) {
	std::unique_lock lock(tablesMutex);
	return RegisterIndex(sourcePDUIndices, nextSourcePDUIndex, globalPDURef);
}

std::optional<uint64_t> AUTOSARClassicProcessorImpl::DeregisterSourcePDUIndex(const std::string& globalPDURef) {
	std::unique_lock lock(tablesMutex);
	return Take(sourcePDUIndices, globalPDURef);
}

std::pair<uint64_t, bool> AUTOSARClassicProcessorImpl::RegisterDestinationPDUIndex(const std::string& globalPDURef) {
	std::unique_lock lock(tablesMutex);
	return RegisterIndex(destinationPDUIndices, nextDestinationPDUIndex, globalPDURef);
}

std::optional<uint64_t> AUTOSARClassicProcessorImpl::DeregisterDestinationPDUIndex(const std::string& globalPDURef) {
	std::unique_lock lock(tablesMutex);
	return Take(destinationPDUIndices, globalPDURef);
}

uint16_t AUTOSARClassicProcessorImpl::RegisterCanIfPDU(CanIfPDUTable& table,
                                                       const std::shared_ptr<CANFrameTriggering>& triggering,
                                                       const char* direction) {
	Require(triggering, "CAN frame triggering");
	std::unique_lock lock(tablesMutex);
	const Identity identity = IdentityOf(triggering);
	if (table.ids.count(identity))
		throw std::runtime_error(std::string("CAN Frame Triggering has already registered a CanIf ") + direction + " PDU");
	const uint16_t id = Take16(table.next, direction[0] == 'R' ? "CanIf Rx PDUs" : "CanIf Tx PDUs");
	table.ids[identity] = id;
	table.triggerings[id] = triggering;
	return id;
}

std::optional<uint16_t> AUTOSARClassicProcessorImpl::DeregisterCanIfPDU(CanIfPDUTable& table,
                                                                        const std::shared_ptr<CANFrameTriggering>& triggering) {
	std::unique_lock lock(tablesMutex);
	auto id = Take(table.ids, IdentityOf(triggering));
	if (id)
		table.triggerings.erase(*id);
	return id;
}

uint16_t AUTOSARClassicProcessorImpl::RegisterCanIfRxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) {
	return RegisterCanIfPDU(canIfRxPDUs, triggering, "Rx");
}

std::optional<uint16_t> AUTOSARClassicProcessorImpl::DeregisterCanIfRxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) {
	return DeregisterCanIfPDU(canIfRxPDUs, triggering);
}

uint16_t AUTOSARClassicProcessorImpl::RegisterCanIfTxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) {
	return RegisterCanIfPDU(canIfTxPDUs, triggering, "Tx");
}

std::optional<uint16_t> AUTOSARClassicProcessorImpl::DeregisterCanIfTxPDU(const std::shared_ptr<CANFrameTriggering>& triggering) {
	return DeregisterCanIfPDU(canIfTxPDUs, triggering);
}

uint16_t AUTOSARClassicProcessorImpl::RegisterIPDU(IPDUTable& table, Identity identity,
                                                   const std::shared_ptr<IPDU>& pdu, const char* kind) {
	std::unique_lock lock(tablesMutex);
	if (table.ids.count(identity))
		throw std::runtime_error("IPDU is already registered");
	const uint16_t id = Take16(table.next, kind);
	table.ids[identity] = id;
	table.pdus.try_emplace(id, pdu);
	return id;
}

std::optional<uint16_t> AUTOSARClassicProcessorImpl::DeregisterIPDU(IPDUTable& table, Identity identity) {
	auto id = Take(table.ids, identity);
	if (id)
		table.pdus.erase(*id);
	return id;
}

uint16_t AUTOSARClassicProcessorImpl::RegisterComIPDU(const std::shared_ptr<ISignalIPDU>& pdu) {
	Require(pdu, "I-PDU");
	return RegisterIPDU(comIPDUs, IdentityOf(pdu), pdu, "Com I-PDUs");
}

std::optional<uint16_t> AUTOSARClassicProcessorImpl::GetIDForComIPDU(const std::shared_ptr<IPDU>& pdu) {
	std::shared_lock lock(tablesMutex);
	return Find(comIPDUs.ids, IdentityOf(pdu));
}

std::optional<uint16_t> AUTOSARClassicProcessorImpl::DeregisterComIPDU(const std::shared_ptr<IPDU>& pdu) {
	std::unique_lock lock(tablesMutex);
	return DeregisterIPDU(comIPDUs, IdentityOf(pdu));
}

uint16_t AUTOSARClassicProcessorImpl::RegisterIpduMPDU(const std::shared_ptr<IPDU>& pdu) {
	Require(pdu, "I-PDU");
	return RegisterIPDU(ipduMPDUs, IdentityOf(pdu), pdu, "IpduM PDUs");
}

std::optional<uint16_t> AUTOSARClassicProcessorImpl::DeregisterIpduMPDU(const std::shared_ptr<IPDU>& pdu) {
	std::unique_lock lock(tablesMutex);
	return DeregisterIPDU(ipduMPDUs, IdentityOf(pdu));
}

uint16_t AUTOSARClassicProcessorImpl::RegisterComISignalMapping(const std::shared_ptr<ISignalToIPDUMapping>& mapping,
                                                                ComSignalType type) {
	Require(mapping, "signal mapping");
	const Identity identity = IdentityOf(mapping);
	{
		std::shared_lock lock(tablesMutex);
		if (auto id = Find(comSignalMappingIDs, identity))
			return *id;
	}
	// The mapped item is looked up through the resolver, before the tables are locked.
	ComSignalMappingRecord record;
	record.mapping = mapping;
	record.type = static_cast<int32_t>(type);
	Identity item = nullptr;
	std::visit(
	    [&](const auto& mapped) {
		    using T = typename std::decay_t<decltype(mapped)>::element_type;
		    if constexpr (std::is_same_v<T, ISignal>)
			    record.signal = mapped;
		    else
			    record.group = mapped;
		    item = IdentityOf(mapped);
	    },
	    mapping->Signal());
	std::unique_lock lock(tablesMutex);
	if (auto id = Find(comSignalMappingIDs, identity))
		return *id;
	if (nextComSignalMappingID >= UINT16_MAX)
		throw std::runtime_error(ID() + " cannot hold any more signal mappings");
	record.id = static_cast<uint16_t>(nextComSignalMappingID++);
	const uint16_t id = record.id;
	comSignalMappings[id] = std::move(record);
	comSignalMappingIDs[identity] = id;
	comSignalIDsByTraceable.emplace(item, id);
	return id;
}

std::optional<uint16_t> AUTOSARClassicProcessorImpl::DeregisterComISignalMapping(
    const std::shared_ptr<ISignalToIPDUMapping>& mapping) {
	ComSignalMappingRecord released;
	std::optional<uint16_t> id;
	{
		std::unique_lock lock(tablesMutex);
		id = Take(comSignalMappingIDs, IdentityOf(mapping));
		if (!id)
			return std::nullopt;
		if (auto record = Take(comSignalMappings, *id)) {
			const Identity item = record->signal ? IdentityOf(record->signal) : IdentityOf(record->group);
			auto [first, last] = comSignalIDsByTraceable.equal_range(item);
			for (auto it = first; it != last; ++it)
				if (it->second == *id) {
					comSignalIDsByTraceable.erase(it);
					break;
				}
			released = std::move(*record);
		}
	}
	// The record's objects are released here, with no lock held.
	return id;
}

uint16_t AUTOSARClassicProcessorImpl::RegisterNetworkEndpoint(const std::shared_ptr<NetworkEndpoint>& endpoint,
                                                              const Core::IPAddress& address,
                                                              const std::weak_ptr<Controller>& controller) {
	std::unique_lock lock(tablesMutex);
	// The number is spent also when the registration fails.
	const uint64_t taken = soAd.nextNetworkEndpointID++;
	if (taken > UINT16_MAX)
		throw std::runtime_error(ID() + " cannot hold any more network endpoints");
	const auto id = static_cast<uint16_t>(taken);
	if (soAd.networkEndpointIDs.count(address))
		throw std::runtime_error("Network Endpoint is already registered");
	soAd.networkEndpointIDs[address] = id;
	soAd.networkEndpoints[id] = {endpoint, address};
	soAd.networkEndpointControllers[id] = controller;
	return id;
}

uint16_t AUTOSARClassicProcessorImpl::RegisterSocketConnection(const SocketConnection& socon) {
	std::unique_lock lock(tablesMutex);
	// Every call spends a number, also for a known pair.
	const uint64_t taken = soAd.nextSocketConnectionID++;
	if (auto id = Find(soAd.socketConnectionIDs, socon))
		return *id;
	if (taken > UINT16_MAX)
		throw std::runtime_error(ID() + " cannot hold any more socket connections");
	const auto id = static_cast<uint16_t>(taken);
	soAd.socketConnectionIDs[socon] = id;
	soAd.socketConnections[id] = socon;
	return id;
}

void AUTOSARClassicProcessorImpl::RegisterRoutingPath(pb::ECUConfiguration& config, const std::string& source,
                                                      const std::string& destination) {
	auto& paths = *config.mutable_pdur()->mutable_pdurroutingpaths();
	const auto [sourceIndex, newSource] = RegisterSourcePDUIndex(source);
	if (newSource) {
		auto* src = paths.add_pdursrcpdu();
		src->set_pdursrcpduref(source);
		src->set_pdursourcepduhandleid(sourceIndex);
	}
	const auto [destinationIndex, newDestination] = RegisterDestinationPDUIndex(destination);
	if (newDestination)
		paths.add_pdurdestpdu()->set_pdurdestpduref(destination);
	if (paths.pdurroutingpathgroup_size() == 0) {
		auto* group = paths.add_pdurroutingpathgroup();
		group->set_pdurisenabledatinit(true);
		group->set_pdurroutingpathgroupid(0);
	}
	auto* path = paths.add_pdurroutingpath();
	path->set_pdursrcpdurref("#/PduR/PduRRoutingPaths/PduRSrcPdu/" + std::to_string(sourceIndex));
	path->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/" + std::to_string(destinationIndex));
	path->set_pdurroutingpathgroupref("#/PduR/PduRRoutingPaths/PduRRoutingPathGroup/0");
}

} // namespace Communication::Processors
