#include "AUTOSAR/Classic/IpduM/IpduMImpl.h"

#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/IpduMLinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PackSignal.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/WeakBind.h"
#include "Core/Logger.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace AUTOSAR::Classic {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

namespace {

constexpr const char* LogTag = "AUTOSAR IpduM";
// Parts handed up may come back (a contained PDU routed to another container): deeper than this
// the configuration routes a PDU into itself.
constexpr unsigned MaxNesting = 8;
thread_local unsigned nesting = 0;

// A small map kept as a sorted vector: looked up on every reception, where hashing a 16-bit id
// (a division by the bucket count) costs more than a binary search over a few entries.
template <typename K, typename V>
class SortedMap {
public:
	SortedMap() = default;
	explicit SortedMap(std::unordered_map<K, V>&& from) : entries(std::make_move_iterator(from.begin()),
	                                                             std::make_move_iterator(from.end())) {
		std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
	}
	const V* Find(K key) const {
		auto at = LowerBound(key);
		return at != entries.end() && at->first == key ? &at->second : nullptr;
	}
	V* Find(K key) { return const_cast<V*>(std::as_const(*this).Find(key)); }
	// Stores the value under the key, replacing one stored before.
	void Set(K key, V value) {
		auto at = std::lower_bound(entries.begin(), entries.end(), key, Less);
		if (at != entries.end() && at->first == key) {
			at->second = std::move(value);
			return;
		}
		entries.insert(at, {key, std::move(value)});
	}
	auto begin() { return entries.begin(); }
	auto end() { return entries.end(); }

private:
	static bool Less(const std::pair<K, V>& entry, K key) { return entry.first < key; }
	auto LowerBound(K key) const { return std::lower_bound(entries.begin(), entries.end(), key, Less); }
	std::vector<std::pair<K, V>> entries;
};

const pb::IpduMType& IpduMConfig(const ECUConfiguration& ecuConfig) {
	const auto& config = ecuConfig.Configuration();
	return config.has_ipdum() ? config.ipdum() : pb::IpduMType::default_instance();
}

struct Contained {
	std::string ref;
	bool hasLongId = false, hasShortId = false, hasOffset = false;
	uint64_t longId = 0, shortId = 0;
	std::optional<uint16_t> upperPduId;
};

struct Multiplexed {
	bool bigEndian = false;
	uint64_t selectorPosition = 0, selectorLength = 0;
	std::vector<std::pair<uint16_t, std::string>> dynamicParts; // selector value, outgoing reference
	std::optional<std::string> staticRef;
	SortedMap<uint16_t, uint16_t> dynamicPduIds;
	std::optional<uint16_t> staticPduId;
};

struct Container {
	int headerSize = 0;
	int accept = 0;
	bool hasMaxLength = false;
	uint64_t maxLength = 0;
	bool canFdLengths = false;
	std::vector<Contained> contained;
	// The upper id of each header id this container decodes: the first candidate, in list order,
	// with an upper id and a header id of the container's kind. Filled by IpduM_Init.
	std::unordered_map<uint64_t, uint16_t> upperByHeaderId;
};

Contained ContainedFrom(const pb::IpduMContainedRxPduType& c) {
	Contained result;
	result.ref = c.ipdumcontainedrxpduref();
	result.hasLongId = c.hasipdumcontainedrxpdulongheaderid();
	result.hasShortId = c.hasipdumcontainedrxpdushortheaderid();
	result.hasOffset = c.hasipdumcontainedpduoffset();
	result.longId = c.ipdumcontainedrxpdulongheaderid();
	result.shortId = c.ipdumcontainedrxpdushortheaderid();
	return result;
}

uint64_t ReadBigEndian(const uint8_t* data, int bytes) {
	uint64_t value = 0;
	for (int i = 0; i < bytes; ++i)
		value = value << 8 | data[i];
	return value;
}

// ISO 11898-1 data lengths of the CAN FD length codes 9 to 15.
uint64_t CanFdLength(uint64_t code) {
	static constexpr uint8_t lengths[] = {12, 16, 20, 24, 32, 48, 64};
	return code >= 9 && code <= 15 ? lengths[code - 9] : code;
}

// Fills every container's header id table from its translated candidates.
using RxPdus = SortedMap<uint16_t, std::variant<Multiplexed, Container>>;

void IndexContainers(RxPdus& rxPdus,
                     const std::vector<Contained>& moduleContained) {
	for (auto& [id, entry] : rxPdus) {
		auto* c = std::get_if<Container>(&entry);
		if (!c)
			continue;
		c->upperByHeaderId.clear();
		const bool longHeader = c->headerSize == pb::IPDUM_HEADERTYPE_LONG;
		for (const auto& x : c->accept == pb::IPDUM_ACCEPT_ALL ? moduleContained : c->contained)
			if (x.upperPduId && (longHeader ? x.hasLongId : x.hasShortId))
				c->upperByHeaderId.emplace(longHeader ? x.longId : x.shortId, *x.upperPduId);
	}
}

auto Bind(std::weak_ptr<IpduMImpl> self, auto member) {
	return BindWeak(std::move(self), member, "IpduM");
}

} // namespace

struct IpduMImpl::Registry {
	RxPdus rxPdus;
	// Contained PDUs configured without a container: what ACCEPT_ALL containers decode.
	std::vector<Contained> contained;
	bool directCom = false;
	std::shared_ptr<LinkScope::PduHook> hook;
};

std::shared_ptr<IpduM> IpduM::New(const std::shared_ptr<ECUConfiguration>& ecuConfig) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(ecuConfig);
	if (!impl)
		throw std::invalid_argument("IpduM requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<IpduMImpl>(std::move(impl));
}

IpduMImpl::IpduMImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig)
    : ecuConfig(std::move(ecuConfig)), registry(std::make_shared<Registry>()) {}

IpduMImpl::~IpduMImpl() = default;

Core::Object::ReaderLock IpduMImpl::LockConfiguration() {
	return ecuConfig->LockConfigurationRead();
}

const google::protobuf::Message* IpduMImpl::GetModuleConfig() {
	return &IpduMConfig(*ecuConfig);
}

void IpduMImpl::PostBuild() {}

std::shared_ptr<const IpduMImpl::Registry> IpduMImpl::Published() {
	std::lock_guard lock(mutex);
	return registry;
}

void IpduMImpl::Publish(std::shared_ptr<const Registry> fresh) {
	// Published under the ECU mutex as well, so that a reception holding it may read the registry
	// without taking a reference. The replaced registry lives on until this thread's outermost
	// hold ends: a reception further up this thread's stack may still be reading it.
	LinkScope::Guard guard(*linkScope);
	{
		std::lock_guard lock(mutex);
		registry.swap(fresh);
	}
	linkScope->Defer([old = std::move(fresh)] {});
}

void IpduMImpl::FillSlots() {
	std::weak_ptr<IpduMImpl> self = std::static_pointer_cast<IpduMImpl>(shared_from_this());
	auto& t = linkScope->Ensure<IpduMLinkScope>();
	t.Init = Bind(self, &IpduMImpl::Init);
	t.GetVersionInfo = Bind(self, &IpduMImpl::GetVersionInfo);
	t.MainFunctionRx = [] {};
	t.MainFunctionTx = [] {};
	t.RxIndication = Bind(self, &IpduMImpl::RxIndication);
	// The transmit side is not built: nothing is sent.
	t.Transmit = [](uint16_t, const PduInfoType*) -> uint8_t { return E_NOT_OK; };
	t.TriggerTransmit = [](uint16_t, PduInfoType*) -> uint8_t { return E_NOT_OK; };
	t.TxConfirmation = [](uint16_t, uint8_t) {};
}

void IpduMImpl::PreCompile(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	com = &scope->Ensure<ComLinkScope>();
	pduR = &scope->Ensure<PduRLinkScope>();
	FillSlots();

	auto fresh = std::make_shared<Registry>();
	std::unordered_map<uint16_t, std::variant<Multiplexed, Container>> rxPdus;
	{
		auto configLock = LockConfiguration();
		const auto& ipduM = IpduMConfig(*ecuConfig);
		const auto& config = ipduM.ipdumconfig();
		fresh->directCom = ipduM.ipdumpublishedinformation().ipdumrxdirectcominvocation();

		for (const auto& pathway : config.ipdumrxpathway()) {
			if (!pathway.has_ipdumrxindication())
				continue;
			const auto& indication = pathway.ipdumrxindication();
			const auto id = static_cast<uint16_t>(indication.ipdumrxhandleid());
			scope->RegisterPduId("IpduM", indication.ipdumrxindicationpduref(), id);
			Multiplexed pdu;
			pdu.bigEndian = indication.ipdumbyteorder() == pb::IpduMRxIndicationType::IpduMByteOrder_BIG_ENDIAN;
			pdu.selectorPosition = indication.ipdumselectorfield().ipdumselectorfieldposition();
			pdu.selectorLength = indication.ipdumselectorfield().ipdumselectorfieldlength();
			for (const auto& part : indication.ipdumrxdynamicpart())
				pdu.dynamicParts.emplace_back(static_cast<uint16_t>(part.ipdumrxselectorvalue()),
				                              part.ipdumoutgoingdynamicpduref());
			if (indication.has_ipdumrxstaticpart())
				pdu.staticRef = indication.ipdumrxstaticpart().ipdumoutgoingstaticpduref();
			if (pdu.selectorLength > 64)
				Core::Log(LogTag).w() << "Multiplexed PDU " << id << " has a selector field of " << pdu.selectorLength
				                      << " bits; selectors of more than 64 bits select no dynamic part";
			rxPdus.insert_or_assign(id, std::move(pdu));
		}
		for (const auto& entry : config.ipdumcontainerrxpdu()) {
			const auto id = static_cast<uint16_t>(entry.ipdumcontainerrxhandleid());
			scope->RegisterPduId("IpduM", entry.ipdumcontainerrxpduref(), id);
			Container pdu;
			pdu.headerSize = entry.ipdumcontainerheadersize();
			pdu.accept = entry.ipdumcontainerrxacceptcontainedpdu();
			pdu.hasMaxLength = entry.hasmaxlength();
			pdu.maxLength = entry.maxlength();
			pdu.canFdLengths = entry.ipdumcontainerlengthencoding() == pb::IPDUM_CONTAINER_LENGTH_CANFD;
			rxPdus.insert_or_assign(id, std::move(pdu));
		}
		static const char* pattern = R"(#\/IpduM\/IpduMConfig\/IpduMContainerRxPdu\/(\d+))";
		static const std::regex regex(pattern, std::regex::ECMAScript | std::regex::optimize);
		for (const auto& entry : config.ipdumcontainedrxpdu()) {
			try {
				const auto& containerRef = entry.ipdumcontainedrxincontainerpduref();
				if (containerRef.empty()) {
					fresh->contained.push_back(ContainedFrom(entry));
					continue;
				}
				const auto match = ECUConfiguration::ResolveReference(containerRef, pattern, regex);
				const auto index = ECUConfiguration::Index(match, 1, config.ipdumcontainerrxpdu_size());
				const auto id =
				    static_cast<uint16_t>(config.ipdumcontainerrxpdu(static_cast<int>(index)).ipdumcontainerrxhandleid());
				auto found = rxPdus.find(id);
				if (found == rxPdus.end())
					throw std::runtime_error("It references an unregistered RxPdu");
				auto* container = std::get_if<Container>(&found->second);
				if (!container)
					throw std::runtime_error("It references an RxPdu that is not a container");
				container->contained.push_back(ContainedFrom(entry));
			} catch (const std::exception& e) {
				Core::Log(LogTag).e() << "Could not configure Contained PDU " << entry.ipdumcontainedrxpduref() << ": "
				                      << e.what();
			}
		}
	}
	fresh->rxPdus = RxPdus(std::move(rxPdus));
	Publish(std::move(fresh));
}

void IpduMImpl::Link(const std::shared_ptr<LinkScope>& scope) {
	auto copy = std::make_shared<Registry>(*Published());
	copy->hook = scope->FindPduHook("IpduM");
	Publish(std::move(copy));
}

void IpduMImpl::Init(const IpduM_ConfigType*) {
	if (!linkScope)
		return;
	auto copy = std::make_shared<Registry>(*Published());
	const char* upper = copy->directCom ? "Com" : "PduR";
	auto translate = [&](Contained& c) {
		try {
			c.upperPduId = linkScope->TranslatePduId(upper, c.ref);
		} catch (const LinkScope::PduIdError& e) {
			c.upperPduId.reset();
			Core::Log(LogTag).d() << "Could not initialize ContainedRxPdu: " << e.what();
		}
	};
	// The checks only log: the container stays whatever they find.
	auto initContainer = [&](Container& c) {
		const bool acceptAll = c.accept == pb::IPDUM_ACCEPT_ALL;
		if (acceptAll && !c.contained.empty())
			Core::Log(LogTag).w() << "Contained PDUs are configured to be received by a Container PDU set to ACCEPT_ALL, "
			                         "these PDUs will not be decoded";
		const auto& candidates = acceptAll ? copy->contained : c.contained;
		auto fits = [&](const Contained& x) {
			switch (c.headerSize) {
			case pb::IPDUM_HEADERTYPE_LONG: return x.hasLongId;
			case pb::IPDUM_HEADERTYPE_SHORT: return x.hasShortId;
			case pb::IPDUM_HEADERTYPE_NONE: return x.hasOffset;
			default: return false;
			}
		};
		if (std::none_of(candidates.begin(), candidates.end(), fits))
			Core::Log(LogTag).w() << "Container PDU has a header size which does not allow it to decode any configured PDUs";
		if (!acceptAll && !std::all_of(candidates.begin(), candidates.end(), fits))
			Core::Log(LogTag).w() << "Container PDU contains Container PDUs which can not be received with the current "
			                         "header size";
		if (c.headerSize != pb::IPDUM_HEADERTYPE_LONG && c.headerSize != pb::IPDUM_HEADERTYPE_SHORT &&
		    c.headerSize != pb::IPDUM_HEADERTYPE_NONE)
			Core::Log(LogTag).w() << "Container PDU has an unknown header size " << c.headerSize
			                      << ", this will prevent it's use";
		for (auto& contained : c.contained)
			translate(contained);
	};
	try {
		// In id order: the first multiplexed I-PDU that fails ends the initialisation.
		for (auto& [id, entry] : copy->rxPdus) {
			if (auto* c = std::get_if<Container>(&entry)) {
				initContainer(*c);
				continue;
			}
			// An outgoing part the upper layer does not know ends the initialisation.
			auto& m = std::get<Multiplexed>(entry);
			for (const auto& [selector, ref] : m.dynamicParts)
				m.dynamicPduIds.Set(selector, linkScope->TranslatePduId(upper, ref));
			if (m.staticRef)
				m.staticPduId = linkScope->TranslatePduId(upper, *m.staticRef);
		}
		for (auto& contained : copy->contained)
			translate(contained);
	} catch (...) {
		// What was translated before the failure is in use.
		IndexContainers(copy->rxPdus, copy->contained);
		Publish(std::move(copy));
		throw;
	}
	IndexContainers(copy->rxPdus, copy->contained);
	Publish(std::move(copy));
}

void IpduMImpl::GetVersionInfo(Std_VersionInfoType* info) {
	if (!info)
		return;
	*info = {};
	info->moduleID = 52;
	info->sw_major_version = 1;
}

void IpduMImpl::Deliver(const Registry& r, uint16_t upperPduId, const PduInfoType* info) {
	if (r.directCom)
		com->RxIndication(upperPduId, info);
	else
		pduR->IpduMRxIndication(upperPduId, info);
}

void IpduMImpl::RxIndication(uint16_t pduId, const PduInfoType* info) {
	// Under the ECU mutex nobody publishes meanwhile; otherwise hold the registry while reading.
	std::shared_ptr<const Registry> snapshot;
	if (!linkScope || !linkScope->HeldByThisThread())
		snapshot = Published();
	const Registry& r = snapshot ? *snapshot : *registry;
	const auto* found = r.rxPdus.Find(pduId);
	if (!found || !info)
		return;
	if (nesting >= MaxNesting) {
		Core::Log(LogTag).e() << "PDU " << pduId << " dropped: its parts are routed back into the multiplexer more than "
		                      << MaxNesting << " levels deep";
		return;
	}
	struct Level {
		Level() { ++nesting; }
		~Level() { --nesting; }
	} level;
	auto* mutableInfo = const_cast<PduInfoType*>(info);

	if (const auto* m = std::get_if<Multiplexed>(found)) {
		if (r.hook)
			(*r.hook)(pduId, mutableInfo);
		if (m->staticPduId)
			Deliver(r, *m->staticPduId, info);
		const uint16_t length = info->SduDataPtr ? info->SduLength : 0;
		const uint64_t bits = m->selectorLength, position = m->selectorPosition;
		if (bits > 64 || position >= 8ull * 0x10000)
			return;
		const uint64_t start = m->bigEndian ? BigEndianIndex(static_cast<uint32_t>(position)) : position;
		if (length < BitFieldBytes(bits, start))
			return;
		const auto selector = static_cast<uint16_t>(
		    bits == 0 ? 0
		              : UnpackSignalRaw(static_cast<int>(bits), m->bigEndian ? 1 : 0, static_cast<int>(start),
		                                info->SduDataPtr));
		if (const auto* part = m->dynamicPduIds.Find(selector))
			Deliver(r, *part, info);
		return;
	}

	const auto& c = std::get<Container>(*found);
	if (c.hasMaxLength && info->SduLength > c.maxLength)
		mutableInfo->SduLength = static_cast<uint16_t>(c.maxLength);
	if (r.hook)
		(*r.hook)(pduId, mutableInfo);
	uint64_t header;
	switch (c.headerSize) {
	case pb::IPDUM_HEADERTYPE_SHORT: header = 4; break;
	case pb::IPDUM_HEADERTYPE_LONG: header = 8; break;
	case pb::IPDUM_HEADERTYPE_NONE: Core::Log(LogTag).w() << "Container PDU without headers is not implemented"; return;
	default: return;
	}
	const bool longHeader = header == 8;
	const uint8_t* data = info->SduDataPtr;
	const uint64_t length = data ? info->SduLength : 0;
	std::optional<PduInfoType> part;
	for (uint64_t offset = 0; length - offset >= header;) {
		const uint64_t id = ReadBigEndian(data + offset, longHeader ? 4 : 3);
		uint64_t size = ReadBigEndian(data + offset + (longHeader ? 4 : 3), longHeader ? 4 : 1);
		if (c.canFdLengths)
			size = CanFdLength(size);
		if (size > length - offset - header)
			return; // runs past the end: the rest of the container is dropped
		if (auto upper = c.upperByHeaderId.find(id); upper != c.upperByHeaderId.end()) {
			if (!part)
				part.emplace(*info);
			part->SduDataPtr = const_cast<uint8_t*>(data + offset + header);
			part->SduLength = static_cast<uint16_t>(size);
			Deliver(r, upper->second, &*part);
		}
		offset += header + size;
	}
}

BSWFactory BSWFactories::IpduM() {
	return {[](const std::shared_ptr<ECUConfiguration>& config, uint8_t) -> std::shared_ptr<BSW> {
		        return AUTOSAR::Classic::IpduM::New(config);
	        },
	        [](const BSW& module) { return dynamic_cast<const IpduMImpl*>(&module) != nullptr; }};
}

} // namespace AUTOSAR::Classic
