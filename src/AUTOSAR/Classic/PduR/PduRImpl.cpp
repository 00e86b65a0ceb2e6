#include "AUTOSAR/Classic/PduR/PduRImpl.h"

#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanTpLinkScope.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/DcmLinkScope.h"
#include "AUTOSAR/Classic/FrIfLinkScope.h"
#include "AUTOSAR/Classic/FrTpLinkScope.h"
#include "AUTOSAR/Classic/IpduMLinkScope.h"
#include "AUTOSAR/Classic/LinIfLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "AUTOSAR/Classic/WeakBind.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace AUTOSAR::Classic {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

namespace {

using Module = PduRImpl::Module;
using Recipient = PduRImpl::Recipient;
using Recipients = PduRImpl::Recipients;

const pb::PduRType& PduRConfig(const ECUConfiguration& ecuConfig) {
	const auto& config = ecuConfig.Configuration();
	return config.has_pdur() ? config.pdur() : pb::PduRType::default_instance();
}

Module Classify(std::string_view name) {
	static constexpr std::pair<std::string_view, Module> names[] = {
	    {"Com", Module::Com},     {"Dcm", Module::Dcm},   {"IpduM", Module::IpduM}, {"CanIf", Module::CanIf},
	    {"EthIf", Module::EthIf}, {"FrIf", Module::FrIf}, {"LinIf", Module::LinIf}, {"SoAd", Module::SoAd},
	    {"CanTp", Module::CanTp}, {"FrTp", Module::FrTp},
	};
	for (const auto& [text, module] : names)
		if (text == name)
			return module;
	return Module::Other;
}

const Recipient* Find(const Recipients& recipients, Module module) {
	for (const auto& r : recipients)
		if (r.module == module)
			return &r;
	return nullptr;
}

// The index a routing-path reference names in its list, checked against the list's size.
std::size_t Resolve(const std::string& reference, const char* pattern, const std::regex& regex, int size) {
	const auto match = ECUConfiguration::ResolveReference(reference, pattern, regex);
	return ECUConfiguration::Index(match, 1, static_cast<std::size_t>(size));
}

#define TARQO_PDUR_PATTERN(list) R"(#\/PduR\/PduRRoutingPaths\/)" list R"(\/(\d+))"
const char* const SrcPduPattern = TARQO_PDUR_PATTERN("PduRSrcPdu");
const char* const GroupPattern = TARQO_PDUR_PATTERN("PduRRoutingPathGroup");
const char* const DestPduPattern = TARQO_PDUR_PATTERN("PduRDestPdu");
#undef TARQO_PDUR_PATTERN

const std::regex& Compiled(const char* pattern) {
	static const std::regex src(SrcPduPattern, std::regex::ECMAScript | std::regex::optimize);
	static const std::regex group(GroupPattern, std::regex::ECMAScript | std::regex::optimize);
	static const std::regex dest(DestPduPattern, std::regex::ECMAScript | std::regex::optimize);
	return pattern == SrcPduPattern ? src : pattern == GroupPattern ? group : dest;
}

// One routing path of a source, as forwarding needs it.
struct Path {
	std::optional<std::size_t> group;
	std::string destRef;
	std::string globalRef;
	// The resolution failure of the destination reference, raised when the path is routed.
	std::string error;
	bool rangeError = false;
	// The modules that registered the destination's global PDU, by name, the router excepted.
	Recipients recipients;
};

auto Bind(std::weak_ptr<PduRImpl> self, auto member) {
	return BindWeak(std::move(self), member, "PduR");
}

auto BindNamed(std::weak_ptr<PduRImpl> self, auto member, std::string_view name) {
	return BindWeakNamed(std::move(self), member, name, "PduR");
}

} // namespace

struct PduRImpl::Tables {
	// Every source id with its paths, sorted by destination reference.
	std::unordered_map<uint64_t, std::vector<Path>> sources;
	// The first group of each id, by position.
	std::unordered_map<uint64_t, std::size_t> groupById;
	// Per group position: whether its paths are routed.
	std::vector<char> enabled;
	uint16_t configurationId = 0;
	bool devErrorDetect = false;
	// The registry generation the paths' recipients were read at.
	std::optional<uint64_t> generation;
};

struct PduRImpl::Links {
	ComLinkScope* com;
	DcmLinkScope* dcm;
	IpduMLinkScope* ipduM;
	CanIfLinkScope* canIf;
	FrIfLinkScope* frIf;
	LinIfLinkScope* linIf;
	CanTpLinkScope* canTp;
	FrTpLinkScope* frTp;
	SoAdLinkScope* soAd;
};

bool PduRImpl::TransmissionState::operator<(const TransmissionState& other) const {
	if (pduId != other.pduId)
		return pduId < other.pduId;
	if (sender != other.sender)
		return sender < other.sender;
	if (recipients.size() != other.recipients.size())
		return recipients.size() < other.recipients.size();
	for (std::size_t i = 0; i < recipients.size(); ++i)
		if (recipients[i].module != other.recipients[i].module)
			return recipients[i].module < other.recipients[i].module;
	return false;
}

std::shared_ptr<PduR> PduR::New(const std::shared_ptr<ECUConfiguration>& ecuConfig) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(ecuConfig);
	if (!impl)
		throw std::invalid_argument("PduR requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<PduRImpl>(std::move(impl));
}

PduRImpl::PduRImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig)
    : ecuConfig(std::move(ecuConfig)), tables(std::make_unique<Tables>()) {}

PduRImpl::~PduRImpl() = default;

Core::Object::ReaderLock PduRImpl::LockConfiguration() {
	return ecuConfig->LockConfigurationRead();
}

const google::protobuf::Message* PduRImpl::GetModuleConfig() {
	return &PduRConfig(*ecuConfig);
}

void PduRImpl::PostBuild() {}

void PduRImpl::FillSlots() {
	std::weak_ptr<PduRImpl> self = std::static_pointer_cast<PduRImpl>(shared_from_this());
	auto& t = linkScope->Ensure<PduRLinkScope>();
	for (auto* slot : {&t.CanIfRxIndication, &t.CanNmRxIndication, &t.FrIfRxIndication, &t.IpduMRxIndication,
	                   &t.LinIfRxIndication, &t.SecOCIfRxIndication, &t.SoAdIfRxIndication, &t.UdpNmRxIndication})
		*slot = Bind(self, &PduRImpl::IfRxIndication);
	for (auto* slot : {&t.CanIfTxConfirmation, &t.CanNmTxConfirmation, &t.DoIPIfTxConfirmation, &t.FrIfTxConfirmation,
	                   &t.FrNmTxConfirmation, &t.IpduMTxConfirmation, &t.LinIfTxConfirmation, &t.SecOCIfTxConfirmation,
	                   &t.SoAdIfTxConfirmation, &t.UdpNmTxConfirmation})
		*slot = Bind(self, &PduRImpl::IfTxConfirmation);
	for (auto* slot : {&t.CanNmTriggerTransmit, &t.FrIfTriggerTransmit, &t.FrNmTriggerTransmit, &t.IpduMTriggerTransmit,
	                   &t.LinIfTriggerTransmit, &t.SoAdIfTriggerTransmit, &t.SoAdTpTriggerTransmit,
	                   &t.UdpNmTriggerTransmit})
		*slot = Bind(self, &PduRImpl::TriggerTransmit);
	for (auto [slot, sender] : {std::pair{&t.ComTransmit, "Com"}, {&t.DcmTransmit, "Dcm"}, {&t.DltTransmit, "Dlt"},
	                            {&t.IpduMTransmit, "IpduM"}, {&t.J1939RmTransmit, "J1939Rm"}, {&t.LdComTransmit, "LdCom"},
	                            {&t.MirrorTransmit, "Mirror"}, {&t.SecOCTransmit, "SecOC"},
	                            {&t.SomeIpTpTransmit, "SomeIpTp"}, {&t.J1939DcmTransmit, "Dcm"}})
		*slot = BindNamed(self, &PduRImpl::Transmit, sender);
	for (auto [slot, sender] : {std::pair{&t.ComCancelTransmit, "Com"}, {&t.DcmCancelTransmit, "Dcm"},
	                            {&t.J1939DcmCancelTransmit, "J1939Dcm"}, {&t.SecOCCancelTransmit, "SecOC"}})
		*slot = BindNamed(self, &PduRImpl::CancelTransmit, sender);
	for (auto* slot : {&t.DcmCancelReceive, &t.J1939DcmCancelReceive, &t.SecOCCancelReceive})
		*slot = Bind(self, &PduRImpl::CancelReceive);
	for (auto* slot : {&t.CanTpStartOfReception, &t.DoIPTpStartOfReception, &t.FrArTpStartOfReception,
	                   &t.FrTpStartOfReception, &t.J1939TpStartOfReception, &t.LinTpStartOfReception,
	                   &t.SecOCStartOfReception, &t.SoAdTpStartOfReception, &t.SomeIpTpStartOfReception})
		*slot = Bind(self, &PduRImpl::TpStartOfReception);
	for (auto* slot : {&t.CanTpCopyRxData, &t.DoIPTpCopyRxData, &t.FrArTpCopyRxData, &t.FrTpCopyRxData,
	                   &t.J1939TpCopyRxData, &t.LinTpCopyRxData, &t.SecOCCopyRxData, &t.SoAdTpCopyRxData,
	                   &t.SomeIpTpCopyRxData})
		*slot = Bind(self, &PduRImpl::TpCopyRxData);
	for (auto* slot : {&t.CanTpRxIndication, &t.DoIPTpRxIndication, &t.FrArTpRxIndication, &t.FrTpRxIndication,
	                   &t.J1939TpRxIndication, &t.LinTpRxIndication, &t.SecOCTpRxIndication, &t.SoAdTpRxIndication,
	                   &t.SomeIpTpRxIndication})
		*slot = Bind(self, &PduRImpl::TpRxIndication);
	// The transport modules' data requests and confirmations name the module asking.
	for (auto [copy, confirm, recipient] :
	     {std::tuple{&t.CanTpCopyTxData, &t.CanTpTxConfirmation, "CanTp"},
	      {&t.DoIPTpCopyTxData, &t.DoIPTpTxConfirmation, "DoIP"},
	      {&t.FrArTpCopyTxData, &t.FrArTpTxConfirmation, "FrArTp"},
	      {&t.FrTpCopyTxData, &t.FrTpTxConfirmation, "FrTp"},
	      {&t.J1939TpCopyTxData, &t.J1939TpTxConfirmation, "J1939Tp"},
	      {&t.LinTpCopyTxData, &t.LinTpTxConfirmation, "Lin"},
	      {&t.SecOCCopyTxData, &t.SecOCTpTxConfirmation, "SecOC"},
	      {&t.SoAdTpCopyTxData, &t.SoAdTpTxConfirmation, "SoAd"},
	      {&t.SomeIpTpCopyTxData, &t.SomeIpTpTxConfirmation, "SomeIpTp"}}) {
		*copy = BindNamed(self, &PduRImpl::TpCopyTxData, recipient);
		*confirm = BindNamed(self, &PduRImpl::TpTxConfirmation, recipient);
	}
	t.Init = Bind(self, &PduRImpl::Init);
	t.GetVersionInfo = Bind(self, &PduRImpl::GetVersionInfo);
	t.GetConfigurationId = Bind(self, &PduRImpl::GetConfigurationId);
	t.EnableRouting = Bind(self, &PduRImpl::EnableRouting);
	t.DisableRouting = Bind(self, &PduRImpl::DisableRouting);
	// The socket adaptor's notifications need no routing work.
	t.SoConModeChg = [](uint16_t, SoAd_SoConModeType) {};
	t.LocalIpAddrAssignmentChg = [](uint16_t, TcpIp_IpAddrStateType) {};
	// DbgTransmit stays unset: the router offers no debug transmission.
}

void PduRImpl::PreCompile(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	links = std::make_unique<Links>(Links{&scope->Ensure<ComLinkScope>(), &scope->Ensure<DcmLinkScope>(),
	                                      &scope->Ensure<IpduMLinkScope>(), &scope->Ensure<CanIfLinkScope>(),
	                                      &scope->Ensure<FrIfLinkScope>(), &scope->Ensure<LinIfLinkScope>(),
	                                      &scope->Ensure<CanTpLinkScope>(), &scope->Ensure<FrTpLinkScope>(),
	                                      &scope->Ensure<SoAdLinkScope>()});
	FillSlots();

	auto fresh = std::make_unique<Tables>();
	{
		auto configLock = LockConfiguration();
		const auto& config = PduRConfig(*ecuConfig);
		const auto& routing = config.pdurroutingpaths();
		fresh->configurationId = static_cast<uint16_t>(routing.pdurconfigurationid());
		fresh->devErrorDetect = config.pdurgeneral().pdurdeverrordetect();

		// A later source with an id already seen is neither registered nor compared.
		for (const auto& src : routing.pdursrcpdu()) {
			const uint64_t id = src.pdursourcepduhandleid();
			if (fresh->sources.count(id))
				continue;
			scope->RegisterPduId("PduR", src.pdursrcpduref(), static_cast<PduIdType>(id));
			fresh->sources[id];
		}
		for (int i = 0; i < routing.pdurroutingpathgroup_size(); ++i) {
			const auto& group = routing.pdurroutingpathgroup(i);
			fresh->groupById.emplace(group.pdurroutingpathgroupid(), static_cast<std::size_t>(i));
			fresh->enabled.push_back(group.pdurisenabledatinit());
		}
		for (const auto& entry : routing.pdurroutingpath()) {
			const auto src = Resolve(entry.pdursrcpdurref(), SrcPduPattern, Compiled(SrcPduPattern),
			                         routing.pdursrcpdu_size());
			Path path;
			if (!entry.pdurroutingpathgroupref().empty())
				path.group = Resolve(entry.pdurroutingpathgroupref(), GroupPattern, Compiled(GroupPattern),
				                     routing.pdurroutingpathgroup_size());
			path.destRef = entry.pdurdestpdurref();
			try {
				const auto dest = Resolve(path.destRef, DestPduPattern, Compiled(DestPduPattern),
				                          routing.pdurdestpdu_size());
				path.globalRef = routing.pdurdestpdu(static_cast<int>(dest)).pdurdestpduref();
			} catch (const std::out_of_range& e) {
				path.error = e.what();
				path.rangeError = true;
			} catch (const std::exception& e) {
				path.error = e.what();
			}
			fresh->sources[routing.pdursrcpdu(static_cast<int>(src)).pdursourcepduhandleid()].push_back(
			    std::move(path));
		}
	}
	for (auto& [id, paths] : fresh->sources)
		std::stable_sort(paths.begin(), paths.end(),
		                 [](const Path& a, const Path& b) { return a.destRef < b.destRef; });
	// The old tables go after the lock is released.
	std::lock_guard lock(mutex);
	std::swap(tables, fresh);
}

void PduRImpl::Link(const std::shared_ptr<LinkScope>&) {
	// Every module has registered its ids by now.
	ReadRecipients();
}

void PduRImpl::ReadRecipients() {
	if (!linkScope)
		return;
	LinkScope::Guard guard(*linkScope);
	const uint64_t generation = linkScope->PduIdGeneration();
	std::lock_guard lock(mutex);
	for (auto& [id, paths] : tables->sources)
		for (auto& path : paths) {
			path.recipients.clear();
			if (!path.error.empty())
				continue;
			for (const auto& [name, localId] : linkScope->LocalPduIds(path.globalRef))
				if (name != "PduR")
					path.recipients.push_back({Classify(name), name, localId});
		}
	tables->generation = generation;
}

PduRImpl::Recipients PduRImpl::GetRecipients(uint16_t srcPduId) {
	std::unique_lock lock(mutex);
	if (linkScope && tables->generation != linkScope->PduIdGeneration()) {
		// The registry grew since the recipients were read.
		lock.unlock();
		ReadRecipients();
		lock.lock();
	}
	auto source = tables->sources.find(srcPduId);
	if (source == tables->sources.end())
		throw std::runtime_error("No source PDU with ID " + std::to_string(srcPduId) + " exists");
	Recipients result;
	const std::string* last = nullptr;
	for (const auto& path : source->second) {
		if (path.group && !tables->enabled[*path.group])
			continue;
		if (last && *last == path.destRef)
			continue;
		last = &path.destRef;
		if (path.rangeError)
			throw std::out_of_range(path.error);
		if (!path.error.empty())
			throw std::runtime_error(path.error);
		// A module registered for several destinations keeps the one whose reference sorts first.
		for (const auto& r : path.recipients) {
			auto at = std::lower_bound(result.begin(), result.end(), r.name,
			                           [](const Recipient& x, std::string_view name) { return x.name < name; });
			if (at == result.end() || at->name != r.name)
				result.insert(at, r);
		}
	}
	return result;
}

void PduRImpl::Init(const PduR_PBConfigType*) {
	auto expected = PDUR_UNINIT;
	state.compare_exchange_strong(expected, PDUR_ONLINE, std::memory_order_acq_rel);
}

void PduRImpl::GetVersionInfo(Std_VersionInfoType* info) {
	if (!info)
		return;
	*info = {};
	info->moduleID = 51;
	info->sw_major_version = 1;
}

uint16_t PduRImpl::GetConfigurationId() {
	if (!Online())
		return 0;
	std::lock_guard lock(mutex);
	return tables->configurationId;
}

void PduRImpl::EnableRouting(uint16_t groupId) {
	Route(true, groupId);
}

void PduRImpl::DisableRouting(uint16_t groupId) {
	Route(false, groupId);
}

void PduRImpl::Route(bool enable, uint16_t groupId) {
	if (!Online())
		return;
	std::lock_guard lock(mutex);
	if (auto group = tables->groupById.find(groupId); group != tables->groupById.end()) {
		tables->enabled[group->second] = enable;
		return;
	}
	if (tables->devErrorDetect)
		throw std::runtime_error(std::string("Tried to ") + (enable ? "enable" : "disable") +
		                         " routing for routing path group with ID = " + std::to_string(groupId) +
		                         ", but no routing path group with that ID exists.");
}

void PduRImpl::IfRxIndication(uint16_t pduId, const PduInfoType* info) {
	if (!Online())
		return;
	const auto recipients = GetRecipients(pduId);
	if (const auto* com = Find(recipients, Module::Com))
		links->com->RxIndication(com->pduId, info);
	if (const auto* ipduM = Find(recipients, Module::IpduM))
		links->ipduM->RxIndication(ipduM->pduId, info);
}

void PduRImpl::IfTxConfirmation(uint16_t pduId, uint8_t result) {
	if (!Online())
		return;
	const auto recipients = GetRecipients(pduId);
	if (const auto* com = Find(recipients, Module::Com))
		links->com->TxConfirmation(com->pduId, result);
	if (const auto* dcm = Find(recipients, Module::Dcm))
		links->dcm->TxConfirmation(dcm->pduId, result);
}

uint8_t PduRImpl::TriggerTransmit(uint16_t pduId, PduInfoType* info) {
	if (!Online())
		return E_NOT_OK;
	const auto recipients = GetRecipients(pduId);
	if (recipients.empty())
		return E_NOT_OK;
	const auto* com = Find(recipients, Module::Com);
	if (!com)
		return E_OK;
	return links->com->TriggerTransmit(com->pduId, info) == E_OK ? E_OK : E_NOT_OK;
}

uint8_t PduRImpl::Transmit(std::string_view sender, uint16_t pduId, const PduInfoType* info) {
	if (!Online())
		return E_NOT_OK;
	const auto recipients = GetRecipients(pduId);
	if (recipients.empty())
		return E_NOT_OK;
	bool toInterface = false, toTransport = false;
	for (const auto& r : recipients) {
		switch (r.module) {
		case Module::Com:
		case Module::Dcm: break;
		case Module::CanIf:
		case Module::EthIf:
		case Module::FrIf:
		case Module::LinIf:
		case Module::SoAd: toInterface = true; break;
		case Module::CanTp:
		case Module::FrTp: toTransport = true; break;
		default: throw std::runtime_error("Unrecognized recipient " + std::string(r.name));
		}
	}
	if (toInterface && toTransport)
		return E_NOT_OK;
	if (toTransport) {
		TransmissionState record;
		record.pduId = pduId;
		record.sender = sender;
		for (const auto& r : recipients)
			if (r.module == Module::CanTp || r.module == Module::FrTp)
				record.recipients.push_back({r.name});
		std::lock_guard lock(transmissionMutex);
		// A transmission already in progress for the same recipients carries on.
		transmissionStates.insert(std::move(record));
	}
	uint8_t result = E_NOT_OK;
	auto send = [&](Module module, auto& slot) {
		if (const auto* r = Find(recipients, module))
			if (slot(r->pduId, info) == E_OK)
				result = E_OK;
	};
	send(Module::CanIf, links->canIf->Transmit);
	send(Module::FrIf, links->frIf->Transmit);
	send(Module::LinIf, links->linIf->Transmit);
	send(Module::CanTp, links->canTp->Transmit);
	send(Module::FrTp, links->frTp->Transmit);
	send(Module::SoAd, links->soAd->IfTransmit);
	return result;
}

uint8_t PduRImpl::CancelTransmit(std::string_view, uint16_t pduId) {
	if (!Online())
		return E_NOT_OK;
	const auto recipients = GetRecipients(pduId);
	if (recipients.empty())
		return E_NOT_OK;
	const auto* frIf = Find(recipients, Module::FrIf);
	if (!frIf)
		return E_OK;
	return links->frIf->CancelTransmit(frIf->pduId) == E_OK ? E_OK : E_NOT_OK;
}

BufReq_ReturnType PduRImpl::TpStartOfReception(uint16_t pduId, const PduInfoType* info, uint16_t tpSduLength,
                                               uint16_t* bufferSize) {
	if (!Online())
		return BUFREQ_E_NOT_OK;
	const auto recipients = GetRecipients(pduId);
	BufReq_ReturnType result = BUFREQ_E_NOT_OK;
	if (const auto* com = Find(recipients, Module::Com))
		result = links->com->StartOfReception(com->pduId, info, tpSduLength, bufferSize);
	if (const auto* dcm = Find(recipients, Module::Dcm))
		result = links->dcm->StartOfReception(dcm->pduId, info, tpSduLength, bufferSize);
	return result;
}

BufReq_ReturnType PduRImpl::TpCopyRxData(uint16_t pduId, const PduInfoType* info, uint16_t* bufferSize) {
	if (!Online())
		return BUFREQ_E_NOT_OK;
	const auto recipients = GetRecipients(pduId);
	BufReq_ReturnType result = BUFREQ_E_NOT_OK;
	if (const auto* com = Find(recipients, Module::Com))
		result = links->com->CopyRxData(com->pduId, info, bufferSize);
	if (const auto* dcm = Find(recipients, Module::Dcm))
		result = links->dcm->CopyRxData(dcm->pduId, info, bufferSize);
	return result;
}

void PduRImpl::TpRxIndication(uint16_t pduId, uint8_t result) {
	if (!Online())
		return;
	const auto recipients = GetRecipients(pduId);
	if (const auto* com = Find(recipients, Module::Com))
		links->com->TpRxIndication(com->pduId, result);
	if (const auto* dcm = Find(recipients, Module::Dcm))
		links->dcm->TpRxIndication(dcm->pduId, result);
}

uint8_t PduRImpl::CancelReceive(uint16_t pduId) {
	if (!Online())
		return E_NOT_OK;
	const auto recipients = GetRecipients(pduId);
	if (recipients.empty())
		return E_NOT_OK;
	uint8_t result = E_OK;
	if (const auto* canTp = Find(recipients, Module::CanTp))
		if (links->canTp->CancelReceive(canTp->pduId) != E_OK)
			result = E_NOT_OK;
	if (const auto* frTp = Find(recipients, Module::FrTp))
		if (links->frTp->CancelReceive(frTp->pduId) != E_OK)
			result = E_NOT_OK;
	return result;
}

const PduRImpl::TransmissionState& PduRImpl::FindTransmission(std::string_view recipient, uint16_t pduId,
                                                              const Recipients& recipients) {
	// The sender is the first upper module of the PDU.
	const Recipient* sender = nullptr;
	for (const auto& r : recipients)
		if (r.module == Module::Com || r.module == Module::Dcm) {
			sender = &r;
			break;
		}
	if (!sender)
		throw std::runtime_error("Transmission state for recipient " + std::string(recipient) + " and PDU ID " +
		                         std::to_string(pduId) +
		                         " could not be retrieved because the PDU is not mapped in any upper layer module");
	for (const auto& record : transmissionStates)
		if (record.pduId == pduId && record.sender == sender->name &&
		    std::any_of(record.recipients.begin(), record.recipients.end(),
		                [&](const auto& r) { return r.module == recipient; }))
			return record;
	throw std::runtime_error("Transmission state for recipient " + std::string(recipient) + ", PDU ID " +
	                         std::to_string(pduId) + ", and sender " + std::string(sender->name) +
	                         " was requested but does not exist.");
}

BufReq_ReturnType PduRImpl::TpCopyTxData(std::string_view recipient, uint16_t pduId, const PduInfoType* info,
                                         const RetryInfoType* retry, uint16_t* availableData) {
	// Read before the transmission lock: reading may take the ECU mutex.
	const auto recipients = GetRecipients(pduId);
	RetryInfoType local;
	if (retry)
		local = *retry;
	{
		std::lock_guard lock(transmissionMutex);
		const auto& record = FindTransmission(recipient, pduId, recipients);
		if (local.TpDataState != TP_DATARETRY) {
			// Every recipient copies the same data before the sender moves on.
			auto& entries = record.recipients;
			auto mine = std::find_if(entries.begin(), entries.end(), [&](const auto& r) { return r.module == recipient; });
			if (std::all_of(entries.begin(), entries.end(), [](const auto& r) { return r.copied; })) {
				for (const auto& r : entries)
					r.copied = false;
				local.TpDataState = TP_CONFPENDING;
			} else if (mine->copied) {
				return BUFREQ_E_BUSY;
			} else {
				const bool another = std::any_of(entries.begin(), entries.end(), [](const auto& r) { return r.copied; });
				local.TpDataState = another ? TP_DATARETRY : TP_CONFPENDING;
			}
			mine->copied = true;
		}
	}
	BufReq_ReturnType result = BUFREQ_E_NOT_OK;
	if (const auto* com = Find(recipients, Module::Com))
		result = links->com->CopyTxData(com->pduId, info, &local, availableData);
	if (const auto* dcm = Find(recipients, Module::Dcm))
		result = links->dcm->CopyTxData(dcm->pduId, info, &local, availableData);
	return result;
}

void PduRImpl::TpTxConfirmation(std::string_view recipient, uint16_t pduId, uint8_t result) {
	const auto recipients = GetRecipients(pduId);
	uint8_t overall;
	{
		std::lock_guard lock(transmissionMutex);
		const auto& record = FindTransmission(recipient, pduId, recipients);
		if (result == E_OK)
			record.result = E_OK;
		for (const auto& r : record.recipients)
			if (r.module == recipient) {
				r.confirmed = true;
				break;
			}
		if (std::any_of(record.recipients.begin(), record.recipients.end(), [](const auto& r) { return !r.confirmed; }))
			return;
		overall = record.result;
		// Gone before the sender hears of it, so that a transmission started from the
		// confirmation gets a record of its own.
		transmissionStates.erase(transmissionStates.find(record));
	}
	if (const auto* com = Find(recipients, Module::Com))
		links->com->TpTxConfirmation(com->pduId, overall);
	if (const auto* dcm = Find(recipients, Module::Dcm))
		links->dcm->TpTxConfirmation(dcm->pduId, overall);
}

BSWFactory BSWFactories::PduR() {
	return {[](const std::shared_ptr<ECUConfiguration>& config, uint8_t) -> std::shared_ptr<BSW> {
		        return AUTOSAR::Classic::PduR::New(config);
	        },
	        [](const BSW& module) { return dynamic_cast<const PduRImpl*>(&module) != nullptr; }};
}

} // namespace AUTOSAR::Classic
