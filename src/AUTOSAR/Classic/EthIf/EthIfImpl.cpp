#include "AUTOSAR/Classic/EthIf/EthIfImpl.h"

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/EthIf/EthIfReferences.h"
#include "AUTOSAR/Classic/EthIfLinkScope.h"
#include "AUTOSAR/Classic/EthLinkScope.h"
#include "AUTOSAR/Classic/EthSwtLinkScope.h"
#include "AUTOSAR/Classic/EthTrcvLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/WEthLinkScope.h"
#include "AUTOSAR/Classic/WEthTrcvLinkScope.h"
#include "Core/Logger.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <functional>
#include <string>

namespace AUTOSAR::Classic {

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

constexpr const char* LogTag = "AUTOSAR EthIf";

std::string PairText(const char* driver, const EthIfImpl::Key& key) {
	return std::string(driver) + " driver ID " + std::to_string(key.first) + " and controller ID " +
	       std::to_string(key.second);
}

std::string IndexText(const char* container, uint8_t index) {
	return std::string("A service requested information associated with ") + container + " with index " +
	       std::to_string(index) + " but no such " + container + " exists";
}

std::string AssociationText(const char* container, const char* driver, const EthIfImpl::Key& key) {
	return std::string("A service requested the ") + container + " associated with " + PairText(driver, key) +
	       " but no such association exists";
}

// The entry under the key; a missing one throws the module's error of that kind with detection
// on, std::out_of_range "unordered_map::at" without.
template <typename Error, typename Map, typename K>
const typename Map::mapped_type& Find(const Map& map, const K& key, bool detect) {
	auto it = map.find(key);
	if (it == map.end()) {
		if (detect)
			throw Error(key);
		throw std::out_of_range("unordered_map::at");
	}
	return it->second;
}

// A slot bound to a member of the module, reaching it through a weak reference.
template <typename Sig>
struct Bound;
template <typename R, typename... A>
struct Bound<R(A...)> {
	template <R (EthIfImpl::*Member)(A...)>
	static std::function<R(A...)> To(const std::weak_ptr<EthIfImpl>& self) {
		return [self](A... args) -> R {
			auto module = self.lock();
			if (!module)
				ThrowGone("EthIf");
			return ((*module).*Member)(args...);
		};
	}
};

} // namespace

EthIfImpl::ServiceNotEnabledError::ServiceNotEnabledError(const std::string& service, const std::string& parameter)
    : std::runtime_error("Service EthIf_" + service + " is not enabled; see configuration parameter " + parameter) {}
EthIfImpl::NotYetImplementedError::NotYetImplementedError()
    : std::logic_error("Reached a service or code path which is not yet implemented.") {}
EthIfImpl::InvalidControllerIdError::InvalidControllerIdError(uint8_t index)
    : std::logic_error(IndexText("EthIfController", index)) {}
EthIfImpl::InvalidPhysControllerIdError::InvalidPhysControllerIdError(uint8_t index)
    : std::logic_error(IndexText("EthIfPhysController", index)) {}
EthIfImpl::InvalidTransceiverIdError::InvalidTransceiverIdError(uint8_t index)
    : std::logic_error(IndexText("EthIfTransceiver", index)) {}
EthIfImpl::InvalidSwitchIdError::InvalidSwitchIdError(uint8_t index)
    : std::logic_error(IndexText("EthIfSwitch", index)) {}
EthIfImpl::InvalidPhysControllerFromLocalizedEthIdError::InvalidPhysControllerFromLocalizedEthIdError(const Key& key)
    : std::logic_error(AssociationText("EthIfPhysController", "Eth", key)) {}
EthIfImpl::InvalidPhysControllerFromLocalizedWEthIdError::InvalidPhysControllerFromLocalizedWEthIdError(const Key& key)
    : std::logic_error(AssociationText("EthIfPhysController", "WEth", key)) {}
EthIfImpl::InvalidTransceiverFromLocalizedEthTrcvIdError::InvalidTransceiverFromLocalizedEthTrcvIdError(const Key& key)
    : std::logic_error(AssociationText("EthIfTransceiver", "EthTrcv", key)) {}
EthIfImpl::InvalidTransceiverFromLocalizedWEthTrcvIdError::InvalidTransceiverFromLocalizedWEthTrcvIdError(
    const Key& key)
    : std::logic_error(AssociationText("EthIfTransceiver", "WEthTrcv", key)) {}
EthIfImpl::InvalidSwitchFromLocalizedSwitchIdError::InvalidSwitchFromLocalizedSwitchIdError(const Key& key)
    : std::logic_error(AssociationText("EthIfSwitch", "EthSwt", key)) {}

std::shared_ptr<EthIf> EthIf::New(const std::shared_ptr<ECUConfiguration>& config) {
	return EthIfImpl::Create(config);
}

std::shared_ptr<EthIfImpl> EthIfImpl::Create(const std::shared_ptr<ECUConfiguration>& config) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(config);
	if (!impl)
		throw std::invalid_argument("EthIf requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<EthIfImpl>(impl);
}

EthIfImpl::EthIfImpl(const std::shared_ptr<ECUConfigurationImpl>& ecuConfiguration)
    : ecuConfiguration(ecuConfiguration), own(std::make_unique<Config>()) {
	auto lock = LockConfiguration();
	const auto& live = ecuConfiguration->Configuration();
	*own->mutable_ethif() = static_cast<const pb::EthIfType&>(*GetModuleConfig());
	own->mutable_eth()->CopyFrom(live.eth());
	own->mutable_weth()->CopyFrom(live.weth());
	own->mutable_ethtrcv()->CopyFrom(live.ethtrcv());
	own->mutable_wethtrcv()->CopyFrom(live.wethtrcv());
	own->mutable_ethswt()->CopyFrom(live.ethswt());
	BuildTables();
}

EthIfImpl::~EthIfImpl() = default;

void EthIfImpl::BuildTables() {
	using namespace EthIfReferences;
	const auto& set = own->ethif().ethifconfigset();
	for (const auto& controller : set.ethifcontroller()) {
		const auto i = static_cast<uint8_t>(controller.ethifctrlidx());
		controllers[i] = &controller;
		if (controller.ethifphyscontrollerref().empty())
			throw std::runtime_error("EthIfController with index " + std::to_string(i) +
			                         " does not have an EthIfPhysController reference (field EthIfPhysControllerRef); "
			                         "the EthIfPhysController reference is required");
		const auto& phys = ResolvePhysController(*own, controller.ethifphyscontrollerref());
		const auto p = static_cast<uint8_t>(phys.ethifphyscontrolleridx());
		if (controllerToPhysController.emplace(i, p).second && i != p)
			Core::Log(LogTag).w() << "EthIfController " << unsigned(i) << " refers to EthIfPhysController "
			                      << unsigned(p) << "; the services address the physical controller by the "
			                      << "controller index " << unsigned(i);
	}
	for (const auto& entry : set.ethifphyscontroller()) {
		const auto p = static_cast<uint8_t>(entry.ethifphyscontrolleridx());
		physControllers[p] = &entry;
		const auto& stored = *physControllers[p];
		const auto& eth = stored.ethifethctrlref();
		const auto& weth = stored.ethifwethctrlref();
		if (!eth.empty() && !weth.empty())
			throw std::runtime_error("EthIfPhysController with index " + std::to_string(p) +
			                         " has both an EthCtrlConfig reference and a WEthCtrlConfig reference (fields "
			                         "EthIfEthCtrlRef and EthIfWEthCtrlRef respectively); it must have one or the "
			                         "other but not both");
		if (!eth.empty()) {
			const auto instance = static_cast<uint8_t>(ExtractModuleIndex(eth));
			const Key key(instance, static_cast<uint8_t>(ResolveEthCtrl(*own, eth).ethctrlidx()));
			physControllerToEthCtrl[p] = key;
			ethCtrlToPhysController[key] = p;
		} else if (!weth.empty()) {
			const auto instance = static_cast<uint8_t>(ExtractModuleIndex(weth));
			const Key key(instance, static_cast<uint8_t>(ResolveWEthCtrl(*own, weth).wethctrlid()));
			physControllerToWEthCtrl[p] = key;
			wethCtrlToPhysController[key] = p;
		} else {
			throw std::runtime_error("EthIfPhysController with index " + std::to_string(p) +
			                         " has neither an EthCtrlConfig reference nor a WEthCtrlConfig reference (fields "
			                         "EthIfEthCtrlRef and EthIfWEthCtrlRef respectively); it is required to have one "
			                         "or the other (but not both)");
		}
	}
	for (const auto& entry : set.ethiftransceiver()) {
		const auto t = static_cast<uint8_t>(entry.ethiftransceiveridx());
		transceivers[t] = &entry;
		const auto& eth = entry.ethifethtrcvref();
		const auto& weth = entry.ethifwethtrcvref();
		if (!eth.empty() && !weth.empty())
			throw std::runtime_error("EthIfTransceiver with index " + std::to_string(t) +
			                         " has both an EthTrcvConfig reference and a WEthTrcvConfig reference (fields "
			                         "EthIfEthTrcvRef and EthIfWEthTrcvRef respectively); it must have one or the "
			                         "other but not both");
		if (!eth.empty()) {
			const auto instance = static_cast<uint8_t>(ExtractModuleIndex(eth));
			const Key key(instance, static_cast<uint8_t>(ResolveEthTrcv(*own, eth).ethtrcvidx()));
			transceiverToEthTrcv[t] = key;
			ethTrcvToTransceiver[key] = t;
		} else if (!weth.empty()) {
			const auto instance = static_cast<uint8_t>(ExtractModuleIndex(weth));
			const Key key(instance, static_cast<uint8_t>(ResolveWEthTrcvConfig(*own, weth).wethtrcvid()));
			transceiverToWEthTrcv[t] = key;
			wethTrcvToTransceiver[key] = t;
		} else {
			throw std::runtime_error("EthIfTransceiver with index " + std::to_string(t) +
			                         " has neither an EthTrcvConfig reference nor a WEthTrcvConfig reference (fields "
			                         "EthIfEthTrcvRef and EthIfWEthTrcvRef respectively); it is required to have one "
			                         "or the other (but not both)");
		}
	}
	for (const auto& entry : set.ethifswitch()) {
		const auto s = static_cast<uint8_t>(entry.ethifswitchidx());
		switches[s] = &entry;
		const auto& reference = entry.ethifswitchref();
		if (reference.empty())
			throw std::runtime_error("EthIfSwitch with index " + std::to_string(s) +
			                         " does not have an EthSwtConfig reference (field EthIfSwitchRef); the EthSwtConfig "
			                         "reference is required");
		const auto instance = static_cast<uint8_t>(ExtractModuleIndex(reference));
		const Key key(instance, static_cast<uint8_t>(ResolveEthSwt(*own, reference).ethswtidx()));
		switchToEthSwt[s] = key;
		ethSwtToSwitch[key] = s;
	}
	// A later entry for the same frame type replaces an earlier one.
	for (const auto& entry : set.ethifframeownerconfig())
		frameOwners[static_cast<uint16_t>(entry.ethifframetype())] = static_cast<uint8_t>(entry.ethifowner());
}

const std::type_info& EthIfImpl::GetTypeInfo() const {
	return typeid(EthIf);
}

const void* EthIfImpl::GetMostDerived() const {
	return this;
}

Core::Object::ReaderLock EthIfImpl::LockConfiguration() {
	return ecuConfiguration->LockConfigurationRead();
}

const google::protobuf::Message* EthIfImpl::GetModuleConfig() {
	return &ecuConfiguration->Configuration().ethif();
}

void EthIfImpl::PreCompile(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	table = &scope->Ensure<EthIfLinkScope>();
	ethDrivers.clear();
	wethDrivers.clear();
	for (const auto& [p, key] : physControllerToEthCtrl)
		ethDrivers.emplace(key.first, &scope->EthInstance(key.first));
	for (const auto& [p, key] : physControllerToWEthCtrl)
		wethDrivers.emplace(key.first, &scope->WEthInstance(key.first));

	std::weak_ptr<EthIfImpl> self = std::static_pointer_cast<EthIfImpl>(shared_from_this());
	auto& slots = *table;
#define TARQO_LINK_TABLE(Module)
#define TARQO_LINK_CALLOUT(name, ...)
#define TARQO_LINK_SLOT(name, ...) slots.name = Bound<__VA_ARGS__>::To<&EthIfImpl::name>(self);
#define TARQO_LINK_PLAIN(name, ...) TARQO_LINK_SLOT(name, __VA_ARGS__)
#define TARQO_LINK_HIDDEN_PLAIN(name, ...) TARQO_LINK_SLOT(name, __VA_ARGS__)
#define TARQO_LINK_TABLE_END
#include "AUTOSAR/Classic/EthIfLinkScope.def"
#undef TARQO_LINK_TABLE
#undef TARQO_LINK_CALLOUT
#undef TARQO_LINK_SLOT
#undef TARQO_LINK_PLAIN
#undef TARQO_LINK_HIDDEN_PLAIN
#undef TARQO_LINK_TABLE_END
}

void EthIfImpl::Link(const std::shared_ptr<LinkScope>&) {}

void EthIfImpl::PostBuild() {}

void EthIfImpl::Init(const EthIf_ConfigType*) {
	if (initialized)
		throw std::logic_error("Tried to initialize EthIf when it was already initialized");
	initialized = true;
}

LinkScope& EthIfImpl::Scope() {
	if (!linkScope)
		throw std::logic_error("EthIf has no link scope: the ECU has not built it");
	return *linkScope;
}

void EthIfImpl::ReportDevelopmentError(uint8_t serviceId, uint8_t errorId) {
	Scope().Ensure<DetLinkScope>().ReportError(ModuleId, 0, serviceId, errorId);
	throw std::logic_error("Dev error with error code " + std::to_string(errorId) + " occurred in service with ID " +
	                       std::to_string(serviceId));
}

const EthIfImpl::General& EthIfImpl::LiveGeneral() {
	return static_cast<const pb::EthIfType&>(*GetModuleConfig()).ethifgeneral();
}

bool EthIfImpl::DevErrorDetectEnabled() {
	auto lock = LockConfiguration();
	return LiveGeneral().ethifdeverrordetect();
}

void EthIfImpl::RequireSwitch(const char* service, const char* parameter, bool (General::*get)() const) {
	if (!(LiveGeneral().*get)())
		throw ServiceNotEnabledError(service, parameter);
}

void EthIfImpl::CheckInitialized(bool detect, uint8_t serviceId) {
	if (detect && !initialized)
		ReportDevelopmentError(serviceId, 5);
}

void EthIfImpl::CheckPointer(bool detect, uint8_t serviceId, const void* pointer) {
	if (detect && !pointer)
		ReportDevelopmentError(serviceId, 6);
}

void EthIfImpl::RequirePointer(bool detect, uint8_t serviceId, const void* pointer, const char* service,
                               const char* name) {
	if (pointer)
		return;
	if (detect)
		ReportDevelopmentError(serviceId, 6);
	throw std::invalid_argument(std::string(service) + ": " + name + " is a null pointer");
}

const EthIfImpl::ControllerConfig& EthIfImpl::LookupController(bool detect, uint8_t idx) const {
	return *Find<InvalidControllerIdError>(controllers, idx, detect);
}

const EthIfImpl::PhysControllerConfig& EthIfImpl::LookupPhysController(bool detect, uint8_t idx) const {
	return *Find<InvalidControllerIdError>(physControllers, idx, detect);
}

const EthIfImpl::TransceiverConfig& EthIfImpl::LookupTransceiver(bool detect, uint8_t idx) const {
	return *Find<InvalidTransceiverIdError>(transceivers, idx, detect);
}

const EthIfImpl::SwitchConfig& EthIfImpl::LookupSwitch(bool detect, uint8_t idx) const {
	return *Find<InvalidSwitchIdError>(switches, idx, detect);
}

EthIfImpl::Key EthIfImpl::LookupEthCtrl(bool detect, uint8_t idx) const {
	return Find<InvalidPhysControllerIdError>(physControllerToEthCtrl, idx, detect);
}

EthIfImpl::Key EthIfImpl::LookupWEthCtrl(bool detect, uint8_t idx) const {
	return Find<InvalidPhysControllerIdError>(physControllerToWEthCtrl, idx, detect);
}

EthIfImpl::Key EthIfImpl::LookupEthTrcv(bool detect, uint8_t idx) const {
	return Find<InvalidTransceiverIdError>(transceiverToEthTrcv, idx, detect);
}

EthIfImpl::Key EthIfImpl::LookupWEthTrcv(bool detect, uint8_t idx) const {
	return Find<InvalidTransceiverIdError>(transceiverToWEthTrcv, idx, detect);
}

EthIfImpl::Key EthIfImpl::LookupEthSwt(bool detect, uint8_t idx) const {
	return Find<InvalidSwitchIdError>(switchToEthSwt, idx, detect);
}

uint8_t EthIfImpl::LookupSwitchFromEthSwt(bool detect, const Key& key) const {
	return Find<InvalidSwitchFromLocalizedSwitchIdError>(ethSwtToSwitch, key, detect);
}

bool EthIfImpl::HasEthCtrl(bool detect, uint8_t idx) const {
	return !LookupPhysController(detect, idx).ethifethctrlref().empty();
}

bool EthIfImpl::HasWEthCtrl(bool detect, uint8_t idx) const {
	return !LookupPhysController(detect, idx).ethifwethctrlref().empty();
}

uint16_t EthIfImpl::ControllerVlanId(bool detect, uint8_t idx) const {
	return static_cast<uint16_t>(LookupController(detect, idx).ethifvlanid());
}

bool EthIfImpl::IsControllerActive(bool detect, uint8_t idx) {
	Eth_ModeType mode = ETH_MODE_DOWN;
	if (HasEthCtrl(detect, idx)) {
		const auto [instance, c] = LookupEthCtrl(detect, idx);
		EthDriver(instance).GetControllerMode(c, &mode);
	} else {
		const auto [instance, c] = LookupWEthCtrl(detect, idx);
		WEthDriver(instance).GetControllerMode(c, &mode);
	}
	return mode == ETH_MODE_ACTIVE;
}

EthLinkScope& EthIfImpl::EthDriver(uint8_t instance) {
	if (auto it = ethDrivers.find(instance); it != ethDrivers.end())
		return *it->second;
	return *ethDrivers.emplace(instance, &Scope().EthInstance(instance)).first->second;
}

WEthLinkScope& EthIfImpl::WEthDriver(uint8_t instance) {
	if (auto it = wethDrivers.find(instance); it != wethDrivers.end())
		return *it->second;
	return *wethDrivers.emplace(instance, &Scope().WEthInstance(instance)).first->second;
}

EthTrcvLinkScope& EthIfImpl::EthTrcvDriver(uint8_t instance) {
	return Scope().EthTrcvInstance(instance);
}

WEthTrcvLinkScope& EthIfImpl::WEthTrcvDriver(uint8_t instance) {
	return Scope().WEthTrcvInstance(instance);
}

EthSwtLinkScope& EthIfImpl::EthSwtDriver(uint8_t instance) {
	return Scope().EthSwtInstance(instance);
}

namespace BSWFactories {

BSWFactory EthIf() {
	return {[](const std::shared_ptr<ECUConfiguration>& ecuConfig, uint8_t) -> std::shared_ptr<BSW> {
		        return EthIfImpl::Create(ecuConfig);
	        },
	        [](const BSW& module) { return dynamic_cast<const EthIfImpl*>(&module) != nullptr; }};
}

} // namespace BSWFactories

} // namespace AUTOSAR::Classic
