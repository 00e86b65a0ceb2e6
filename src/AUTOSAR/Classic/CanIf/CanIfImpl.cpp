#include "AUTOSAR/Classic/CanIf/CanIfImpl.h"

#include "AUTOSAR/Classic/Can/Can.h"
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/CanNmLinkScope.h"
#include "AUTOSAR/Classic/CanTSynLinkScope.h"
#include "AUTOSAR/Classic/CanTpLinkScope.h"
#include "AUTOSAR/Classic/CanTrcvLinkScope.h"
#include "AUTOSAR/Classic/J1939NmLinkScope.h"
#include "AUTOSAR/Classic/J1939TpLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/XcpLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include "Core/Logger.h"

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <string>

namespace AUTOSAR::Classic {

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

constexpr const char* ModuleName = "CanIf";
constexpr const char* LogTag = "AUTOSAR/CanIf";
constexpr unsigned MaxCanFrameLength = 64;

// An EcuC reference pattern, compiled once.
struct Pattern {
	explicit Pattern(const char* text) : text(text), regex(text, std::regex::ECMAScript) {}
	std::smatch Match(const std::string& reference) const {
		return ECUConfiguration::ResolveReference(reference, text, regex);
	}
	const char* text;
	std::regex regex;
};

const Pattern& HrhPattern() {
	static const Pattern p(R"(#\/CanIf\/CanIfInitCfg\/CanIfInitHohCfg\/(\d+)\/CanIfHrhCfg\/(\d+))");
	return p;
}
const Pattern& HthPattern() {
	static const Pattern p(R"(#\/CanIf\/CanIfInitCfg\/CanIfInitHohCfg\/(\d+)\/CanIfHthCfg\/(\d+))");
	return p;
}
const Pattern& ControllerPattern() {
	static const Pattern p(R"(#\/CanIf\/CanIfCtrlDrvCfg\/(\d+)\/CanIfCtrlCfg\/(\d+))");
	return p;
}
const Pattern& BufferPattern() {
	static const Pattern p(R"(#\/CanIf\/CanIfInitCfg\/CanIfBufferCfg\/(\d+))");
	return p;
}
const Pattern& CanGeneralPattern() {
	static const Pattern p(R"(#\/Can\/(\d+)\/CanGeneral)");
	return p;
}
const Pattern& CanControllerPattern() {
	static const Pattern p(R"(#\/Can\/(\d+)\/CanConfigSet\/CanController\/(\d+))");
	return p;
}
const Pattern& CanHardwareObjectPattern() {
	static const Pattern p(R"(#\/Can\/(\d+)\/CanConfigSet\/CanHardwareObject\/(\d+))");
	return p;
}
const Pattern& CanTrcvChannelPattern() {
	static const Pattern p(R"(#\/CanTrcv\/(\d+)\/CanTrcvConfigSet\/CanTrcvChannel\/(\d+))");
	return p;
}
const Pattern& PduPattern() {
	static const Pattern p(R"(#\/EcuC\/EcucConfigSet\/EcucPduCollection\/Pdu\/(\d+))");
	return p;
}
const Pattern& MetaDataTypePattern() {
	static const Pattern p(R"(#\/EcuC\/EcucConfigSet\/EcucPduCollection\/MetaDataType\/(\d+))");
	return p;
}

// The element of a repeated field that group `group` of the match numbers (checked).
template <typename List>
const auto& At(const List& list, const std::smatch& match, std::size_t group) {
	return list.Get(static_cast<int>(ECUConfiguration::Index(match, group, static_cast<std::size_t>(list.size()))));
}

bool IsExtended(pb::CanIfRxPduCfgType::CanIfRxPduCanIdTypeEnumType type) {
	return type == pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_EXTENDED_CAN ||
	       type == pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_EXTENDED_FD_CAN ||
	       type == pb::CanIfRxPduCfgType::CanIfRxPduCanIdType_EXTENDED_NO_FD_CAN;
}

// Binds a service to the module without owning it.
template <auto Method>
auto Bound(const std::weak_ptr<CanIfImpl>& self) {
	return [self](auto... args) {
		auto module = self.lock();
		if (!module)
			ThrowGone("CanIf");
		return ((*module).*Method)(args...);
	};
}

} // namespace

std::shared_ptr<CanIf> CanIf::New(const std::shared_ptr<ECUConfiguration>& config) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(config);
	if (!impl)
		throw std::invalid_argument("CanIf requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<CanIfImpl>(std::move(impl));
}

CanIfImpl::CanIfImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig)
    : ecuConfig(std::move(ecuConfig)), config(std::make_shared<pb::CanIfType>()) {}

const std::type_info& CanIfImpl::GetTypeInfo() const {
	return typeid(CanIf);
}

const void* CanIfImpl::GetMostDerived() const {
	return this;
}

Core::Object::ReaderLock CanIfImpl::LockConfiguration() {
	return ecuConfig->LockConfigurationRead();
}

const google::protobuf::Message* CanIfImpl::GetModuleConfig() {
	const auto& ecu = ecuConfig->Configuration();
	return ecu.has_canif() ? &ecu.canif() : &pb::CanIfType::default_instance();
}

void CanIfImpl::FillCallTable() {
	auto& t = linkScope->Ensure<CanIfLinkScope>();
	std::weak_ptr<CanIfImpl> self = std::static_pointer_cast<CanIfImpl>(shared_from_this());
	t.Init = Bound<&CanIfImpl::Init>(self);
	t.GetVersionInfo = Bound<&CanIfImpl::GetVersionInfo>(self);
	t.SetControllerMode = Bound<&CanIfImpl::SetControllerMode>(self);
	t.GetControllerMode = Bound<&CanIfImpl::GetControllerMode>(self);
	t.SetBaudrate = Bound<&CanIfImpl::SetBaudrate>(self);
	t.SetIcomConfiguration = Bound<&CanIfImpl::SetIcomConfiguration>(self);
	t.SetTrcvMode = Bound<&CanIfImpl::SetTrcvMode>(self);
	t.GetTrcvMode = Bound<&CanIfImpl::GetTrcvMode>(self);
	t.GetTrcvWakeupReason = Bound<&CanIfImpl::GetTrcvWakeupReason>(self);
	t.SetTrcvWakeupMode = Bound<&CanIfImpl::SetTrcvWakeupMode>(self);
	t.ClearTrcvWufFlag = Bound<&CanIfImpl::ClearTrcvWufFlag>(self);
	t.ReadRxPduData = Bound<&CanIfImpl::ReadRxPduData>(self);
	t.ReadRxNotifStatus = Bound<&CanIfImpl::ReadRxNotifStatus>(self);
	t.ReadTxNotifStatus = Bound<&CanIfImpl::ReadTxNotifStatus>(self);
	t.GetTxConfirmationState = [](uint8_t) { return CANIF_NO_NOTIFICATION; };
	t.SetDynamicTxId = Bound<&CanIfImpl::SetDynamicTxId>(self);
	t.VXO_AddRxPDU = Bound<&CanIfImpl::VXO_AddRxPDU>(self);
	t.CheckWakeup = [](uint32_t) -> uint8_t { return E_NOT_OK; };
	t.CheckValidation = [](uint32_t) -> uint8_t { return E_NOT_OK; };
	t.CheckTrcvWakeFlag = [](uint8_t) -> uint8_t { return E_NOT_OK; };
	t.ControllerBusOff = [](uint8_t) {};
	t.ControllerModeIndication = [](uint8_t, Can_ControllerStateType) {};
	t.CurrentIcomConfiguration = [](uint8_t, uint8_t, IcomSwitch_ErrorType) {};
	t.TrcvModeIndication = [](uint8_t, CanTrcv_TrcvModeType) {};
	t.CheckTrcvWakeFlagIndication = [](uint8_t) {};
	t.ConfirmPnAvailability = [](uint8_t) {};
	t.ClearTrcvWufFlagIndication = [](uint8_t) {};
	t.Transmit = Bound<&CanIfImpl::Transmit>(self);
	t.RxIndication = Bound<&CanIfImpl::RxIndication>(self);
	t.TriggerTransmit = Bound<&CanIfImpl::TriggerTransmit>(self);
	t.TxConfirmation = Bound<&CanIfImpl::TxConfirmation>(self);
	t.SetPduMode = Bound<&CanIfImpl::SetPduMode>(self);
	t.GetPduMode = Bound<&CanIfImpl::GetPduMode>(self);
}

void CanIfImpl::PreCompile(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	FillCallTable();
	auto lock = LockConfiguration();
	// The filter and the Tx PDUs point into the copy: both are rebuilt from the new one.
	binaryTable.clear();
	tableTable.clear();
	txPdus.clear();
	txPduIndex.clear();
	rxControllerIds.clear();
	config = std::make_shared<pb::CanIfType>(static_cast<const pb::CanIfType&>(*GetModuleConfig()));
	linearFallback = false;
	BuildSoftwareFilter(false);
	BuildDriverMaps();
	ResolveTxPdus();
	const auto& init = config->canifinitcfg();
	for (const auto& tx : init.caniftxpducfg())
		if (!txStates.contains(static_cast<PduIdType>(tx.caniftxpduid())) ||
		    tx.caniftxpduid() != static_cast<PduIdType>(tx.caniftxpduid()))
			AddTxPdu(tx);
	for (const auto& rx : init.canifrxpducfg())
		if (!rxStates.contains(static_cast<PduIdType>(rx.canifrxpduid())) ||
		    rx.canifrxpduid() != static_cast<PduIdType>(rx.canifrxpduid()))
			AddRxPdu(rx);
}

void CanIfImpl::Link(const std::shared_ptr<LinkScope>& scope) {
	receiveHook = scope->FindPduHook(ModuleName);
}

void CanIfImpl::PostBuild() {}

uint8_t CanIfImpl::ControllerIdOf(const std::string& controllerRef) const {
	auto match = ControllerPattern().Match(controllerRef);
	const auto& driver = At(config->canifctrldrvcfg(), match, 1);
	return static_cast<uint8_t>(At(driver.canifctrlcfg(), match, 2).canifctrlid());
}

uint8_t CanIfImpl::GetRxPduController(const RxPduCfg& rx) const {
	auto match = HrhPattern().Match(rx.canifrxpduhrhidref());
	const auto& hoh = At(config->canifinitcfg().canifinithohcfg(), match, 1);
	return ControllerIdOf(At(hoh.canifhrhcfg(), match, 2).canifhrhcanctrlidref());
}

void CanIfImpl::BuildSoftwareFilter(bool lenient) {
	rxPduControllers.clear();
	matchCache.clear();
	ResolveRxMeta();
	const auto type = config->canifprivatecfg().canifprivatesoftwarefiltertype();
	using Private = pb::CanIfPrivateCfgType;
	if (type != Private::CanIfPrivateSoftwareFilterType_BINARY && type != Private::CanIfPrivateSoftwareFilterType_LINEAR &&
	    type != Private::CanIfPrivateSoftwareFilterType_TABLE)
		CompileError::Raise(ModuleName, "Unsupported software filtering type");
	rxControllerIds.clear();
	for (const auto& rx : config->canifinitcfg().canifrxpducfg())
		rxControllerIds.push_back(GetRxPduController(rx));
	// Every filter type keeps the controllers: the linear search that an Rx PDU added at run
	// time forces on BINARY and TABLE must still find the configured ones.
	for (int i = 0; i < config->canifinitcfg().canifrxpducfg_size(); ++i)
		rxPduControllers[static_cast<PduIdType>(config->canifinitcfg().canifrxpducfg(i).canifrxpduid())] =
		    rxControllerIds[i];
	if (type == Private::CanIfPrivateSoftwareFilterType_LINEAR)
		return;
	auto& table = type == Private::CanIfPrivateSoftwareFilterType_BINARY ? binaryTable : tableTable;
	table.clear();
	for (int i = 0; i < config->canifinitcfg().canifrxpducfg_size(); ++i) {
		const auto& rx = config->canifinitcfg().canifrxpducfg(i);
		uint32_t canId;
		if (rx.has_canifrxpducanidrange()) {
			const auto& range = rx.canifrxpducanidrange();
			if (range.canifrxpducanidrangelowercanid() != range.canifrxpducanidrangeuppercanid()) {
				if (!lenient && !addedRxPdus.contains(static_cast<PduIdType>(rx.canifrxpduid())))
					CompileError::Raise(ModuleName, "Cannot use range IDs with BINARY or TABLE filtering");
				linearFallback = true;
				continue;
			}
			canId = static_cast<uint32_t>(range.canifrxpducanidrangelowercanid());
		} else {
			const uint64_t whole = IsExtended(rx.canifrxpducanidtype()) ? 0x1FFFFFFF : 0x7FF;
			const uint64_t mask = rx.canifrxpducanidmask();
			if (mask != 0 && (mask & whole) != whole) {
				if (!lenient && !addedRxPdus.contains(static_cast<PduIdType>(rx.canifrxpduid())))
					CompileError::Raise(ModuleName, "Cannot use custom mask with BINARY or TABLE filtering");
				linearFallback = true;
				continue;
			}
			canId = static_cast<uint32_t>(rx.canifrxpducanid());
		}
		if (IsExtended(rx.canifrxpducanidtype()))
			canId |= 0x80000000u;
		auto& group = table[{rxControllerIds[i], canId}];
		group.insert(group.begin(), &rx);
	}
}

void CanIfImpl::ResolveRxMeta() {
	rxMeta.clear();
	const auto& collection = ecuConfig->Configuration().ecuc().ecucconfigset().ecucpducollection();
	for (const auto& rx : config->canifinitcfg().canifrxpducfg()) {
		if (!rx.canifrxpdureaddata())
			continue;
		RxMeta meta;
		try {
			const auto& global = At(collection.pdu(), PduPattern().Match(rx.canifrxpduref()), 1);
			if (!global.metadatatyperef().empty()) {
				const auto& type =
				    At(collection.metadatatype(), MetaDataTypePattern().Match(global.metadatatyperef()), 1);
				uint64_t offset = 0;
				for (const auto& item : type.metadataitem()) {
					if (meta.canIdOffset == -1 &&
					    item.metadataitemtype() == pb::MetaDataItemType::MetaDataItemType_CAN_ID_32)
						meta.canIdOffset = item.metadataitemlength() < 4 ? -2 : static_cast<int64_t>(offset);
					offset += std::min<uint64_t>(item.metadataitemlength(), UINT16_MAX);
					if (offset > UINT16_MAX)
						throw std::runtime_error("PDU metadata is longer than a PDU can be.");
				}
				meta.length = static_cast<uint32_t>(offset);
			}
		} catch (const std::exception& e) {
			meta.error = e.what();
		}
		rxMeta[static_cast<PduIdType>(rx.canifrxpduid())] = std::move(meta);
	}
}

void CanIfImpl::BuildDriverMaps() {
	const auto& ecu = ecuConfig->Configuration();
	for (const auto& driver : config->canifctrldrvcfg()) {
		auto name = CanGeneralPattern().Match(driver.canifctrldrvnameref());
		const auto driverIndex = static_cast<uint8_t>(At(ecu.can(), name, 1).cangeneral().canindex());
		for (const auto& controller : driver.canifctrlcfg()) {
			auto match = CanControllerPattern().Match(controller.canifctrlcanctrlref());
			const auto& can = At(ecu.can(), match, 1);
			const auto inner = static_cast<uint8_t>(At(can.canconfigset().cancontroller(), match, 2).cancontrollerid());
			const auto id = static_cast<uint8_t>(controller.canifctrlid());
			controllers[id] = {driverIndex, inner};
			reverseControllers[{driverIndex, inner}] = id;
		}
	}
	static const std::regex moduleIndex(R"(#\/\w+\/(\d+))", std::regex::ECMAScript);
	for (const auto& driver : config->caniftrcvdrvcfg())
		for (const auto& transceiver : driver.caniftrcvcfg()) {
			const auto& reference = transceiver.caniftrcvcantrcvref();
			if (!std::regex_search(reference, moduleIndex))
				throw std::runtime_error(
				    "Regex search failed when trying to extract the module index from reference \"" + reference + "\"");
			auto match = CanTrcvChannelPattern().Match(reference);
			const auto driverIndex =
			    static_cast<uint8_t>(ECUConfiguration::Index(match, 1, static_cast<std::size_t>(ecu.cantrcv_size())));
			const auto& channel = At(ecu.cantrcv(driverIndex).cantrcvconfigset().cantrcvchannel(), match, 2);
			const auto inner = static_cast<uint8_t>(channel.cantrcvchannelid());
			const auto id = static_cast<uint8_t>(transceiver.caniftrcvid());
			transceivers[id] = {driverIndex, inner};
			reverseTransceivers[{driverIndex, inner}] = id;
		}
}

void CanIfImpl::ResolveTxPdus() {
	const auto& ecu = ecuConfig->Configuration();
	const auto& init = config->canifinitcfg();
	const auto& collection = ecu.ecuc().ecucconfigset().ecucpducollection();
	for (const auto& tx : init.caniftxpducfg()) {
		TxPdu pdu;
		pdu.config = &tx;
		pdu.globalRef = tx.caniftxpduref();
		try {
			const auto& buffer = At(init.canifbuffercfg(), BufferPattern().Match(tx.caniftxpdubufferref()), 1);
			auto hthMatch = HthPattern().Match(buffer.canifbufferhthref());
			const auto& hth = At(At(init.canifinithohcfg(), hthMatch, 1).canifhthcfg(), hthMatch, 2);
			auto objectMatch = CanHardwareObjectPattern().Match(hth.canifhthidsymref());
			const auto& can = At(ecu.can(), objectMatch, 1);
			pdu.hardwareHandle =
			    static_cast<uint16_t>(At(can.canconfigset().canhardwareobject(), objectMatch, 2).canobjectid());
			pdu.controller = ControllerIdOf(hth.canifhthcanctrlidref());
			const auto& global = At(collection.pdu(), PduPattern().Match(tx.caniftxpduref()), 1);
			pdu.pduLength = static_cast<uint32_t>(global.pdulength());
			if (!global.metadatatyperef().empty()) {
				const auto& meta =
				    At(collection.metadatatype(), MetaDataTypePattern().Match(global.metadatatyperef()), 1);
				for (const auto& item : meta.metadataitem()) {
					if (item.metadataitemtype() != pb::MetaDataItemType::MetaDataItemType_CAN_ID_32)
						continue;
					if (item.metadataitemlength() < 4)
						throw std::runtime_error(
						    "PDU has a MetaDataItem of type CAN_ID_32 which is less than 32 bits in length.");
					++pdu.metaItems;
					pdu.metaLength = std::max(pdu.metaLength, static_cast<uint32_t>(std::min<uint64_t>(
					                                              item.metadataitemlength(), UINT16_MAX)));
				}
			}
		} catch (const std::exception& e) {
			pdu.error = e.what();
		}
		const auto id = tx.caniftxpduid();
		if (id <= UINT16_MAX)
			txPduIndex.emplace(static_cast<PduIdType>(id), txPdus.size());
		txPdus.push_back(std::move(pdu));
	}
}

void CanIfImpl::AddTxPdu(const TxPduCfg& tx) {
	const auto id = static_cast<PduIdType>(tx.caniftxpduid());
	auto [state, added] = txStates.try_emplace(id);
	if (!added)
		throw std::runtime_error("More than one Tx PDU has PDU ID " + std::to_string(tx.caniftxpduid()));
	if (tx.caniftxpdutype() == pb::CanIfTxPduCfgType::CanIfTxPduType_DYNAMIC)
		state->second.dynamicCanId = static_cast<uint32_t>(tx.caniftxpducanid());
	if (!tx.caniftxpduref().empty())
		linkScope->RegisterPduId(ModuleName, tx.caniftxpduref(), id);
}

void CanIfImpl::AddRxPdu(const RxPduCfg& rx) {
	const auto id = static_cast<PduIdType>(rx.canifrxpduid());
	if (!rxStates.try_emplace(id).second)
		throw std::runtime_error("More than one Rx PDU has PDU ID " + std::to_string(rx.canifrxpduid()));
	if (!rx.canifrxpduref().empty())
		linkScope->RegisterPduId(ModuleName, rx.canifrxpduref(), id);
}

const CanIfImpl::TxPduCfg& CanIfImpl::FindTxPduConfig(PduIdType id) const {
	return *ResolvedTxPdu(id).config;
}

const CanIfImpl::TxPdu& CanIfImpl::ResolvedTxPdu(PduIdType id) const {
	auto it = txPduIndex.find(id);
	if (it == txPduIndex.end())
		throw std::runtime_error("Tx PDU with ID " + std::to_string(id) + " was requested but no such Tx PDU exists.");
	return txPdus[it->second];
}

const CanIfImpl::RxPduCfg& CanIfImpl::FindRxPduConfig(PduIdType id) const {
	for (const auto& rx : config->canifinitcfg().canifrxpducfg())
		if (rx.canifrxpduid() == id)
			return rx;
	throw std::runtime_error("Rx PDU with ID " + std::to_string(id) + " was requested but no such Rx PDU exists.");
}

CanIfImpl::DriverPair CanIfImpl::GetDriverController(uint8_t controller) const {
	if (config->canifpubliccfg().canifdeverrordetect() && !controllers.contains(controller))
		throw std::logic_error("Unrecognized CanIfControllerId " + std::to_string(controller));
	return controllers.at(controller);
}

CanIfImpl::DriverPair CanIfImpl::GetDriverTransceiver(uint8_t transceiver) const {
	if (config->canifpubliccfg().canifdeverrordetect() && !transceivers.contains(transceiver))
		throw std::logic_error("Unrecognized CanIfTransceiverId " + std::to_string(transceiver));
	return transceivers.at(transceiver);
}

uint32_t CanIfImpl::GetTxPduCanId(PduIdType id) const {
	const auto& tx = FindTxPduConfig(id);
	if (tx.caniftxpdutype() == pb::CanIfTxPduCfgType::CanIfTxPduType_STATIC)
		return static_cast<uint32_t>(tx.caniftxpducanid());
	return txStates.at(id).dynamicCanId;
}

void CanIfImpl::Init(const CanIf_ConfigType*) {
	initialized = true;
}

void CanIfImpl::GetVersionInfo(Std_VersionInfoType* info) {
	if (info)
		*info = {60, 1, 0, 0, 0};
}

Std_ReturnType CanIfImpl::SetControllerMode(uint8_t controller, Can_ControllerStateType mode) {
	if (!initialized)
		return E_NOT_OK;
	auto [driver, inner] = GetDriverController(controller);
	return linkScope->CanInstance(driver).SetControllerMode(inner, mode);
}

Std_ReturnType CanIfImpl::GetControllerMode(uint8_t controller, Can_ControllerStateType* mode) {
	if (!initialized)
		return E_NOT_OK;
	if (!mode)
		throw std::runtime_error("GetControllerMode was called with ControllerModePtr == nullptr which is not allowed.");
	auto [driver, inner] = GetDriverController(controller);
	linkScope->CanInstance(driver).GetControllerMode(inner, mode);
	return E_OK;
}

Std_ReturnType CanIfImpl::SetBaudrate(uint8_t controller, uint16_t baudrateConfigId) {
	if (!initialized)
		return E_NOT_OK;
	auto [driver, inner] = GetDriverController(controller);
	return linkScope->CanInstance(driver).SetBaudrate(inner, baudrateConfigId);
}

Std_ReturnType CanIfImpl::SetIcomConfiguration(uint8_t controller, uint8_t configurationId) {
	if (!initialized)
		return E_NOT_OK;
	auto [driver, inner] = GetDriverController(controller);
	return linkScope->CanInstance(driver).SetIcomConfiguration(inner, configurationId);
}

Std_ReturnType CanIfImpl::SetTrcvMode(uint8_t transceiver, CanTrcv_TrcvModeType mode) {
	if (!initialized)
		return E_NOT_OK;
	auto [driver, inner] = GetDriverTransceiver(transceiver);
	return linkScope->CanTrcvInstance(driver).SetOpMode(inner, mode);
}

Std_ReturnType CanIfImpl::GetTrcvMode(uint8_t transceiver, CanTrcv_TrcvModeType* mode) {
	if (!initialized)
		return E_NOT_OK;
	auto [driver, inner] = GetDriverTransceiver(transceiver);
	return linkScope->CanTrcvInstance(driver).GetOpMode(inner, mode);
}

Std_ReturnType CanIfImpl::GetTrcvWakeupReason(uint8_t transceiver, CanTrcv_TrcvWakeupReasonType* reason) {
	if (!initialized)
		return E_NOT_OK;
	auto [driver, inner] = GetDriverTransceiver(transceiver);
	return linkScope->CanTrcvInstance(driver).GetBusWuReason(inner, reason);
}

Std_ReturnType CanIfImpl::SetTrcvWakeupMode(uint8_t transceiver, CanTrcv_TrcvWakeupModeType mode) {
	if (!initialized)
		return E_NOT_OK;
	auto [driver, inner] = GetDriverTransceiver(transceiver);
	return linkScope->CanTrcvInstance(driver).SetWakeupMode(inner, mode);
}

Std_ReturnType CanIfImpl::ClearTrcvWufFlag(uint8_t transceiver) {
	if (!initialized)
		return E_NOT_OK;
	auto [driver, inner] = GetDriverTransceiver(transceiver);
	return linkScope->CanTrcvInstance(driver).ClearTrcvWufFlag(inner);
}

Std_ReturnType CanIfImpl::ReadRxPduData(PduIdType id, PduInfoType* info) {
	if (!initialized)
		return E_NOT_OK;
	if (!config->canifpubliccfg().canifpublicreadrxpdudataapi())
		throw std::runtime_error("ReadRxPduData was called but CanIfPublicReadRxPduDataApi is false");
	if (!FindRxPduConfig(id).canifrxpdureaddata())
		throw std::runtime_error("ReadRxPduData was called with Rx PDU ID " + std::to_string(id) +
		                         " which corresponds to an Rx PDU for which configuration parameter CanIfRxPduReadData "
		                         "is false.");
	const auto& data = rxStates.at(id).data;
	if (!data || data->empty() || !info)
		return E_NOT_OK;
	// The caller shares the buffer: a later reception stores a new one.
	info->SduDataPtr = const_cast<uint8_t*>(data->data());
	info->SduLength = static_cast<uint16_t>(data->size());
	info->Owner = data;
	return E_OK;
}

CanIf_NotifStatusType CanIfImpl::ReadRxNotifStatus(PduIdType id) {
	if (!initialized)
		return CANIF_NO_NOTIFICATION;
	if (!config->canifpubliccfg().canifpublicreadrxpdunotifystatusapi())
		throw std::runtime_error("ReadRxNotifStatus was called but CanIfPublicReadRxPduNotifyStatusApi is false");
	return static_cast<CanIf_NotifStatusType>(std::exchange(rxStates.at(id).notification, 0));
}

CanIf_NotifStatusType CanIfImpl::ReadTxNotifStatus(PduIdType id) {
	if (!initialized)
		return CANIF_NO_NOTIFICATION;
	if (!config->canifpubliccfg().canifpublicreadtxpdunotifystatusapi())
		throw std::runtime_error("ReadTxNotifStatus was called but CanIfPublicReadTxPduNotifyStatusApi is false");
	return static_cast<CanIf_NotifStatusType>(std::exchange(txStates.at(id).notification, 0));
}

void CanIfImpl::SetDynamicTxId(PduIdType id, uint32_t canId) {
	if (!initialized)
		return;
	if (!config->canifpubliccfg().canifpublicsetdynamictxidapi())
		throw std::runtime_error("SetDynamicTxId was called but CanIfPublicSetDynamicTxIdApi is false");
	txStates.at(id).dynamicCanId = canId;
}

void CanIfImpl::VXO_AddRxPDU(const RxPduCfg& rx) {
	if (!initialized)
		return;
	const auto id = static_cast<PduIdType>(rx.canifrxpduid());
	auto lock = LockConfiguration();
	if (rxStates.contains(id))
		throw std::runtime_error("More than one Rx PDU has PDU ID " + std::to_string(rx.canifrxpduid()));
	// The copy first: a failing filter build leaves the ECU configuration untouched.
	auto* added = config->mutable_canifinitcfg()->add_canifrxpducfg();
	*added = rx;
	addedRxPdus.insert(id);
	try {
		BuildSoftwareFilter(true);
	} catch (...) {
		addedRxPdus.erase(id);
		config->mutable_canifinitcfg()->mutable_canifrxpducfg()->RemoveLast();
		BuildSoftwareFilter(true);
		throw;
	}
	AddRxPdu(*added);
	*ecuConfig->MutableConfiguration().mutable_canif()->mutable_canifinitcfg()->add_canifrxpducfg() = rx;
	// The ECU holds its mutex here: the notification (and the rebuild it may cause) waits for the
	// outermost guard, so this call is not answered by its own refresh.
	auto notify = [weak = std::weak_ptr<ECUConfigurationImpl>(ecuConfig)] {
		if (auto ecu = weak.lock())
			ecu->OnConfigurationMutation()();
	};
	if (linkScope)
		linkScope->Defer(notify);
	else
		notify();
}

Std_ReturnType CanIfImpl::Transmit(PduIdType id, const PduInfoType* info) {
	if (!initialized)
		return E_NOT_OK;
	const auto& tx = ResolvedTxPdu(id);
	if (!tx.error.empty())
		throw std::runtime_error(tx.error);
	if (!info)
		return E_NOT_OK;
	uint32_t canId;
	unsigned length = info->SduLength;
	if (tx.metaItems) {
		if (info->SduLength < uint64_t(tx.pduLength) + tx.metaLength)
			throw std::runtime_error("PDU buffer is not long enough to hold the PDU's metadata");
		const uint8_t* meta = info->SduDataPtr + tx.pduLength;
		const uint32_t fromMeta =
		    (uint32_t(meta[0]) | uint32_t(meta[1]) << 8 | uint32_t(meta[2]) << 16 | uint32_t(meta[3]) << 24) &
		    0x1FFFFFFFu;
		const auto mask = static_cast<uint32_t>(tx.config->caniftxpducanidmask());
		canId = (GetTxPduCanId(id) & mask) | (fromMeta & ~mask);
		length -= tx.metaLength;
	} else {
		canId = GetTxPduCanId(id);
	}
	if (length > MaxCanFrameLength)
		return E_NOT_OK;
	const auto [driver, inner] = GetDriverController(tx.controller);
	Can_PduType pdu;
	pdu.id = canId;
	pdu.length = static_cast<uint8_t>(length);
	pdu.sdu = info->SduDataPtr;
	pdu.swPduHandle = id;
	pdu.WeakOwner = info->WeakOwner;
	pdu.Point = info->Point;
	pdu.Owner = info->Owner;
	pdu.driverIndex = driver;
	return linkScope->CanInstance(driver).Write(tx.hardwareHandle, &pdu);
}

void CanIfImpl::RxIndication(const Can_HwType* mailbox, const PduInfoType* info) {
	if (!initialized)
		return;
	if (!mailbox) {
		Core::Log(LogTag).w() << "RxIndication called with an empty mailbox";
		return;
	}
	if (!info) {
		Core::Log(LogTag).w() << "RxIndication called with an empty PDU";
		return;
	}
	// Kept alive across the deliveries, whatever an upper layer rebuilds meanwhile.
	const auto own = config;
	// Bit 30 (CAN FD) never takes part; bit 31 (extended) keeps standard and extended ids apart.
	const uint32_t key = mailbox->CanId & 0xBFFFFFFFu;
	const uint8_t controller = mailbox->ControllerId;
	using Private = pb::CanIfPrivateCfgType;
	const auto type = own->has_canifprivatecfg() ? own->canifprivatecfg().canifprivatesoftwarefiltertype()
	                                             : Private::CanIfPrivateSoftwareFilterType_BINARY;
	Candidates found;
	const Candidates* candidates = &found;
	if ((type == Private::CanIfPrivateSoftwareFilterType_BINARY || type == Private::CanIfPrivateSoftwareFilterType_TABLE) &&
	    !linearFallback) {
		const auto& table = type == Private::CanIfPrivateSoftwareFilterType_BINARY ? binaryTable : tableTable;
		auto it = table.find({controller, key});
		if (it != table.end())
			candidates = &it->second;
	} else if (type == Private::CanIfPrivateSoftwareFilterType_LINEAR || linearFallback) {
		LinearSearch(controller, key, *info, found);
	}
	if (candidates->empty()) {
		linkScope->Ensure<CanIfLinkScope>().OnUnmatchedRxIndication(mailbox, info);
		return;
	}
	// The table entry may change under a delivery (an Rx PDU added at run time): walk a copy.
	if (candidates != &found)
		found = *candidates;
	const bool lengthCheck = own->canifprivatecfg().canifprivatedatalengthcheck();
	bool vetoed = false;
	for (const auto* rx : found) {
		try {
			Deliver(*rx, *mailbox, *info, lengthCheck, vetoed);
		} catch (const std::exception& e) {
			Core::Log(LogTag).w() << "Message dropped: " << e.what();
		}
		if (vetoed)
			break;
	}
}

bool CanIfImpl::PassesByteFilters(const RxPduCfg& rx, const PduInfoType& info) {
	if (rx.bytefilter_size() == 0)
		return true;
	if (!info.SduDataPtr)
		return false;
	for (const auto& filter : rx.bytefilter())
		if (filter.position() >= info.SduLength || ((info.SduDataPtr[filter.position()] ^ filter.value()) & filter.mask()))
			return false;
	return true;
}

void CanIfImpl::LinearSearch(uint8_t controller, uint32_t key, const PduInfoType& info, Candidates& out) {
	const bool cached = info.Point && Runtime::HasFlags(info.Point->GetProcessingFlags(), Runtime::ProcessingFlags::Export);
	if (cached) {
		auto it = matchCache.find({controller, key});
		if (it != matchCache.end()) {
			for (const auto* rx : it->second)
				if (PassesByteFilters(*rx, info))
					out.push_back(rx);
			return;
		}
	}
	const bool extended = key & 0x80000000u;
	const uint64_t id = key & 0x3FFFFFFFu;
	Candidates matched;
	for (auto& rx : *config->mutable_canifinitcfg()->mutable_canifrxpducfg()) {
		if (!rx.has_controllerinfo()) {
			auto it = rxPduControllers.find(static_cast<PduIdType>(rx.canifrxpduid()));
			if (it == rxPduControllers.end())
				continue;
			// The module's own copy remembers it; the ECU configuration is not touched.
			rx.mutable_controllerinfo()->set_id(it->second);
		}
		if (static_cast<uint16_t>(rx.controllerinfo().id()) != controller || IsExtended(rx.canifrxpducanidtype()) != extended)
			continue;
		bool match;
		if (rx.has_canifrxpducanidrange()) {
			const auto& range = rx.canifrxpducanidrange();
			match = range.canifrxpducanidrangelowercanid() <= id && id <= range.canifrxpducanidrangeuppercanid();
		} else if (rx.canifrxpducanidmask() == 0) {
			match = rx.canifrxpducanid() == id;
		} else {
			match = ((rx.canifrxpducanid() ^ id) & rx.canifrxpducanidmask()) == 0;
		}
		if (!match)
			continue;
		if (cached)
			matched.push_back(&rx);
		if (PassesByteFilters(rx, info))
			out.push_back(&rx);
	}
	if (!cached)
		return;
	if (matchCache.size() >= MatchCacheLimit) {
		if (!std::exchange(matchCacheWarned, true))
			Core::Log(LogTag).w() << "The receive match cache reached " << MatchCacheLimit
			                      << " entries and is cleared; it is cleared again whenever it fills up";
		matchCache.clear();
	}
	matchCache.emplace(FilterKey{controller, key}, std::move(matched));
}

void CanIfImpl::Deliver(const RxPduCfg& rx, const Can_HwType& mailbox, const PduInfoType& info, bool lengthCheck,
                        bool& vetoed) {
	const uint64_t expected = rx.canifrxpdudatalength();
	if (lengthCheck && info.SduLength < expected)
		throw std::runtime_error("Data length check failed for Rx PDU " + std::to_string(rx.canifrxpducanid()) +
		                         " (data length: " + std::to_string(info.SduLength) +
		                         "; expected: at least " + std::to_string(expected) + ").");
	const auto id = static_cast<PduIdType>(rx.canifrxpduid());
	// No upper layer is handed a length without the bytes behind it.
	if (info.SduLength && !info.SduDataPtr)
		throw std::runtime_error("Rx PDU " + std::to_string(id) + " has a length of " + std::to_string(info.SduLength) +
		                         " but no data.");
	PduInfoType pdu = info;
	if (rx.canifrxpdureaddata()) {
		auto& state = rxStates.at(id);
		const std::size_t n = expected != 0 && expected < info.SduLength ? expected : info.SduLength;
		auto it = rxMeta.find(id);
		const RxMeta none;
		const RxMeta& meta = it == rxMeta.end() ? none : it->second;
		auto data = std::make_shared<std::vector<uint8_t>>(info.SduDataPtr, info.SduDataPtr + n);
		if (meta.error.empty())
			data->resize(n + meta.length);
		if (meta.canIdOffset >= 0)
			for (unsigned b = 0; b < 4; ++b)
				(*data)[n + meta.canIdOffset + b] = static_cast<uint8_t>(mailbox.CanId >> (8 * b));
		state.data = data;
		if (!meta.error.empty())
			throw std::runtime_error(meta.error);
		if (meta.canIdOffset == -2)
			throw std::runtime_error("PDU has a MetaDataItem of type CAN_ID_32 which is less than 32 bits in length.");
		if (data->size() > UINT16_MAX)
			throw std::runtime_error("Rx PDU " + std::to_string(id) + " with its metadata is longer than a PDU can be.");
		state.notification = CANIF_TX_RX_NOTIFICATION;
		pdu.SduDataPtr = data->data();
		pdu.SduLength = static_cast<uint16_t>(data->size());
		pdu.Owner = std::move(data);
	}
	if (receiveHook) {
		receiveHook->ForEachNative([&](const auto& handler) {
			try {
				if (!handler(id, &pdu))
					vetoed = true;
			} catch (const std::exception& e) {
				Core::Log("Callback").e() << "Callback failed: " << e.what();
			}
		});
		if (vetoed)
			return;
	}
	const auto upper = static_cast<int>(rx.canifrxpduuserrxindicationul());
	static constexpr const char* modules[] = {"CanNm", "CanTp", "CanTSyn", nullptr, "J1939Nm", "J1939Tp", "PduR", "Xcp"};
	if (upper < 0 || upper > 7)
		return;
	if (!modules[upper])
		throw std::runtime_error("CDD is not supported.");
	const auto target = linkScope->TranslatePduId(modules[upper], rx.canifrxpduref());
	switch (upper) {
	case 0: linkScope->Ensure<CanNmLinkScope>().RxIndication(target, &pdu); break;
	case 1: linkScope->Ensure<CanTpLinkScope>().RxIndication(target, &pdu); break;
	case 2: linkScope->Ensure<CanTSynLinkScope>().RxIndication(target, &pdu); break;
	case 4: linkScope->Ensure<J1939NmLinkScope>().RxIndication(target, &pdu); break;
	case 5: linkScope->Ensure<J1939TpLinkScope>().RxIndication(target, &pdu); break;
	case 6: linkScope->Ensure<PduRLinkScope>().CanIfRxIndication(target, &pdu); break;
	default: linkScope->Ensure<XcpLinkScope>().CanIfRxIndication(target, &pdu); break;
	}
}

void CanIfImpl::TxConfirmation(PduIdType id) {
	if (!initialized)
		return;
	const auto& tx = FindTxPduConfig(id);
	if (tx.caniftxpdureadnotifystatus())
		txStates.at(id).notification = CANIF_TX_RX_NOTIFICATION;
	const auto upper = static_cast<int>(tx.caniftxpduusertxconfirmationul());
	if (upper < 0 || upper > 7)
		throw std::runtime_error("CanIf_TxConfirmation was called on Tx PDU with ID " +
		                         std::to_string(tx.caniftxpduid()) +
		                         " which has an invalid value for field CanIfTxPduUserTxConfirmationUL.");
	static constexpr const char* modules[] = {"CanNm", "CanTp", "CanTSyn", nullptr, "J1939Nm", "J1939Tp", "PduR", "Xcp"};
	if (!modules[upper])
		throw std::runtime_error("CDD is not supported.");
	const auto target = linkScope->TranslatePduId(modules[upper], tx.caniftxpduref());
	switch (upper) {
	case 0: linkScope->Ensure<CanNmLinkScope>().TxConfirmation(target, E_OK); break;
	case 1: linkScope->Ensure<CanTpLinkScope>().TxConfirmation(target, E_OK); break;
	case 2: linkScope->Ensure<CanTSynLinkScope>().TxConfirmation(target, E_OK); break;
	case 4: linkScope->Ensure<J1939NmLinkScope>().TxConfirmation(target, E_OK); break;
	case 5: linkScope->Ensure<J1939TpLinkScope>().TxConfirmation(target, E_OK); break;
	case 6: linkScope->Ensure<PduRLinkScope>().CanIfTxConfirmation(target, E_OK); break;
	default: linkScope->Ensure<XcpLinkScope>().CanIfTxConfirmation(target, E_OK); break;
	}
}

Std_ReturnType CanIfImpl::TriggerTransmit(PduIdType id, PduInfoType* info) {
	if (!config->canifpubliccfg().caniftriggertransmitsupport())
		throw std::runtime_error("CanIfTriggerTransmitSupport is false; TriggerTransmit API unavailable.");
	if (!initialized)
		return E_NOT_OK;
	const auto& tx = FindTxPduConfig(id);
	if (tx.caniftxpduusertxconfirmationul() != 0)
		throw std::runtime_error(
		    "CanIf_TriggerTransmit was called on Tx PDU with ID " + std::to_string(tx.caniftxpduid()) +
		    " which has a disallowed module as its TriggerTransmit target. Only CanNM may be the target of "
		    "TriggerTransmit calls from CanIf. The target module is determined by the field "
		    "CanIfTxPduUserTxConfirmationUL.");
	const auto target = linkScope->TranslatePduId("CanNm", tx.caniftxpduref());
	return linkScope->Ensure<CanNmLinkScope>().TriggerTransmit(target, info);
}

std::vector<uint32_t*> CanIfImpl::PduModesOf(uint8_t controller) {
	std::vector<uint32_t*> modes;
	for (const auto& tx : txPdus) {
		if (!tx.error.empty())
			throw std::runtime_error(tx.error);
		if (tx.controller == controller)
			modes.push_back(&txStates.at(static_cast<PduIdType>(tx.config->caniftxpduid())).pduMode);
	}
	const auto& rx = config->canifinitcfg().canifrxpducfg();
	for (int i = 0; i < rx.size(); ++i)
		if (rxControllerIds[i] == controller)
			modes.push_back(&rxStates.at(static_cast<PduIdType>(rx.Get(i).canifrxpduid())).pduMode);
	return modes;
}

Std_ReturnType CanIfImpl::SetPduMode(uint8_t controller, CanIf_PduModeType request) {
	if (!initialized)
		return E_NOT_OK;
	auto [driver, inner] = GetDriverController(controller);
	auto state = CAN_CS_UNINIT;
	linkScope->CanInstance(driver).GetControllerMode(inner, &state);
	if (state != CAN_CS_STARTED)
		return E_NOT_OK;
	if (request > CANIF_ONLINE)
		throw std::runtime_error("SetPduMode called with invalid PduModeRequest.");
	auto modes = PduModesOf(controller);
	for (auto* mode : modes)
		*mode = request;
	return modes.empty() ? E_NOT_OK : E_OK;
}

Std_ReturnType CanIfImpl::GetPduMode(uint8_t controller, CanIf_PduModeType* mode) {
	if (!initialized)
		return E_NOT_OK;
	if (!mode)
		throw std::runtime_error("GetPduMode was called with PduModePtr == nullptr which is not allowed.");
	auto modes = PduModesOf(controller);
	if (modes.empty())
		return E_NOT_OK;
	*mode = static_cast<CanIf_PduModeType>(*modes.front());
	return E_OK;
}

namespace BSWFactories {

BSWFactory CanIf() {
	return {[](const std::shared_ptr<ECUConfiguration>& ecuConfig, uint8_t) -> std::shared_ptr<BSW> {
		        return CanIf::New(ecuConfig);
	        },
	        [](const BSW& module) { return dynamic_cast<const CanIfImpl*>(&module) != nullptr; }};
}

} // namespace BSWFactories

} // namespace AUTOSAR::Classic
