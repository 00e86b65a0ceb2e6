#pragma once
// The Ethernet interface module.
//
// Construction copies the EthIf section and the Ethernet driver lists (Eth, WEth, EthTrcv,
// WEthTrcv, EthSwt) of the ECU configuration and builds the translation tables from that copy:
// EthIf indices to their containers, to (driver instance, driver id) pairs and back. The tables
// never change afterwards; an edit of the ECU configuration reaches them only through a new
// module. What the services read at call time from the live configuration (the EthIfGeneral
// switches, the upper-layer function names, the switch port groups) is read under the
// configuration lock and used before any call out.
//
// Indices are keyed by their low 8 bits, frame types by their low 16 bits. A service addresses
// the physical controller by the controller index it is given; only GetCtrlIdxList follows an
// EthIf controller's physical-controller reference (construction warns where the two differ).
//
// Threads: the module has no thread and no lock of its own. Every call reaches it through the
// ECU's link scope under the ECU mutex; the services take the configuration lock (recursive)
// where they read the live configuration, and the signal-quality records and the drop counter
// are touched only under it. PreCompile binds the slots to the module weakly: a call after the
// module is gone fails with "EthIf is gone".

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/EthIf/EthIf.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace morvadelle::tarqo::rpc::AUTOSAR {
class ECUConfiguration;
class EthIfType;
class EthIfGeneralType;
class EthIfControllerType;
class EthIfPhysControllerType;
class EthIfTransceiverType;
class EthIfSwitchType;
} // namespace morvadelle::tarqo::rpc::AUTOSAR

namespace AUTOSAR::Classic {

class EthIfLinkScope;
class EthLinkScope;
class WEthLinkScope;
class EthTrcvLinkScope;
class WEthTrcvLinkScope;
class EthSwtLinkScope;

class EthIfImpl : public EthIf {
public:
	static constexpr uint16_t ModuleId = 65;

	// Errors of the services (texts as their constructors build them).
	class ServiceNotEnabledError : public std::runtime_error {
	public:
		ServiceNotEnabledError(const std::string& service, const std::string& parameter);
	};
	class NotYetImplementedError : public std::logic_error {
	public:
		NotYetImplementedError();
	};
	class InvalidControllerIdError : public std::logic_error {
	public:
		explicit InvalidControllerIdError(uint8_t index);
	};
	class InvalidPhysControllerIdError : public std::logic_error {
	public:
		explicit InvalidPhysControllerIdError(uint8_t index);
	};
	class InvalidTransceiverIdError : public std::logic_error {
	public:
		explicit InvalidTransceiverIdError(uint8_t index);
	};
	class InvalidSwitchIdError : public std::logic_error {
	public:
		explicit InvalidSwitchIdError(uint8_t index);
	};
	class InvalidPhysControllerFromLocalizedEthIdError : public std::logic_error {
	public:
		explicit InvalidPhysControllerFromLocalizedEthIdError(const std::pair<uint8_t, uint8_t>& key);
	};
	class InvalidPhysControllerFromLocalizedWEthIdError : public std::logic_error {
	public:
		explicit InvalidPhysControllerFromLocalizedWEthIdError(const std::pair<uint8_t, uint8_t>& key);
	};
	class InvalidTransceiverFromLocalizedEthTrcvIdError : public std::logic_error {
	public:
		explicit InvalidTransceiverFromLocalizedEthTrcvIdError(const std::pair<uint8_t, uint8_t>& key);
	};
	class InvalidTransceiverFromLocalizedWEthTrcvIdError : public std::logic_error {
	public:
		explicit InvalidTransceiverFromLocalizedWEthTrcvIdError(const std::pair<uint8_t, uint8_t>& key);
	};
	class InvalidSwitchFromLocalizedSwitchIdError : public std::logic_error {
	public:
		explicit InvalidSwitchFromLocalizedSwitchIdError(const std::pair<uint8_t, uint8_t>& key);
	};

	using Key = std::pair<uint8_t, uint8_t>;
	struct KeyHash {
		std::size_t operator()(const Key& key) const noexcept { return key.first * 256u + key.second; }
	};
	template <typename V>
	using ByIndex = std::unordered_map<uint8_t, V>;
	template <typename V>
	using ByKey = std::unordered_map<Key, V, KeyHash>;

	static std::shared_ptr<EthIfImpl> Create(const std::shared_ptr<ECUConfiguration>& config);

	explicit EthIfImpl(const std::shared_ptr<ECUConfigurationImpl>& ecuConfiguration);
	~EthIfImpl() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	Core::Object::ReaderLock LockConfiguration() override;
	// Keeps the link scope and binds every EthIf service slot to this module.
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	// The live EthIf section of the ECU configuration (its default instance when there is none);
	// the caller holds the configuration lock.
	const google::protobuf::Message* GetModuleConfig() override;

	// The services, as bound into the EthIfLinkScope slots of the same names.
	uint8_t CheckWakeup(uint32_t WakeupSource);
	uint8_t ClearSwitchPortSignalQuality(uint8_t SwitchIdx, uint8_t SwitchPortIdx);
	uint8_t ClearTrcvSignalQuality(uint8_t TrcvIdx);
	void CtrlModeIndication(uint8_t CtrlIdx, Eth_ModeType CtrlMode);
	void EnableEgressTimeStamp(uint8_t CtrlIdx, uint32_t BufIdx);
	uint8_t GetAndResetMeasurementData(uint8_t MeasIdx, uint8_t MeasResetNeeded, uint32_t* MeasDataPtr);
	uint8_t GetArlTable(uint8_t SwitchIdx, uint16_t* NumberOfElements, Eth_MacVlanType* ArlTableListPointer);
	uint8_t GetBufWRxParams(uint8_t CtrlIdx, const WEth_BufWRxParamIdType* RxParamIds, uint32_t* ParamValues,
	                        uint8_t NumParams);
	uint8_t GetBufWTxParams(uint8_t CtrlIdx, const WEth_BufWTxParamIdType* TxParamIds, uint32_t* ParamValues,
	                        uint8_t NumParams);
	uint8_t GetCableDiagnosticsResult(uint8_t TrcvIdx, EthTrcv_CableDiagResultType* ResultPtr);
	uint8_t GetChanRxParams(uint8_t TrcvIdx, uint8_t RadioIdx, const WEthTrcv_GetChanRxParamIdType* ParamIds,
	                        uint32_t* ParamValues, uint8_t NumParams);
	uint8_t GetControllerMode(uint8_t CtrlIdx, Eth_ModeType* CtrlModePtr);
	uint8_t GetCtrlIdxList(uint8_t* NumberOfCtrlIdx, uint8_t* CtrlIdxListPtr);
	uint8_t GetCurrentTime_(uint8_t CtrlIdx, uint8_t* timeQualPtr, Eth_TimeStampType* timeStampPtr);
	uint8_t GetEgressTimeStamp(uint8_t CtrlIdx, uint32_t BufIdx, uint8_t* timeQualPtr, Eth_TimeStampType* timeStampPtr);
	uint8_t GetIngressTimeStamp(uint8_t CtrlIdx, const uint32_t* DataPtr, uint8_t* timeQualPtr,
	                            Eth_TimeStampType* timeStampPtr);
	uint8_t GetPhyIdentifier(uint8_t TrcvIdx, uint32_t* OrgUniqueIdPtr, uint8_t* ModelNrPtr, uint8_t* RevisionNrPtr);
	void GetPhysAddr(uint8_t CtrlIdx, uint8_t* PhysAddrPtr);
	uint8_t GetPortMacAddr(const uint8_t* MacAddrPtr, uint8_t* SwitchIdxPtr, uint8_t* PortIdxPtr);
	uint8_t GetRxMgmtObject(uint8_t CtrlIdx, uint32_t* DataPtr, EthSwt_MgmtObjectType** MgmtObjectPtr);
	uint8_t GetSwitchPortSignalQuality(uint8_t SwitchIdx, uint8_t SwitchPortIdx, EthIf_SignalQualityResultType* ResultPtr);
	uint8_t GetTransceiverWakeupMode(uint8_t TrcvIdx, EthTrcv_WakeupModeType* TrcvWakeupModePtr);
	uint8_t GetTrcvSignalQuality(uint8_t TrcvIdx, EthIf_SignalQualityResultType* ResultPtr);
	uint8_t GetTxMgmtObject(uint8_t CtrlIdx, uint32_t BufIdx, EthSwt_MgmtObjectType** MgmtObjectPtr);
	void GetVersionInfo(Std_VersionInfoType* VersionInfoPtr);
	uint8_t GetVlanId(uint8_t CtrlIdx, uint16_t* VlanIdPtr);
	// std::logic_error "Tried to initialize EthIf when it was already initialized" on a second call.
	void Init(const EthIf_ConfigType* CfgPtr);
	void MainFunctionRx();
	void MainFunctionRx_PriorityProcessing(std::string_view ShortName);
	void MainFunctionState();
	void MainFunctionTx();
	BufReq_ReturnType ProvideTxBuffer(uint8_t CtrlIdx, uint16_t FrameType, uint8_t Priority, uint32_t* BufIdxPtr,
	                                  uint8_t** BufPtr, uint16_t* LenBytePtr);
	uint8_t ResetConfiguration(uint8_t SwitchIdx);
	void RxIndication(uint8_t CtrlIdx, uint16_t FrameType, uint8_t IsBroadcast, const uint8_t* PhysAddrPtr,
	                  const uint32_t* DataPtr, uint16_t LenByte);
	uint8_t SetBufWTxParams(uint8_t CtrlIdx, uint32_t BufIdx, const WEth_BufWTxParamIdType* TxParamIds,
	                        const uint32_t* ParamValues, uint8_t NumParams);
	uint8_t SetChanRxParams(uint8_t TrcvIdx, uint8_t RadioIdx, const WEthTrcv_SetChanRxParamIdType* ParamIds,
	                        const uint32_t* ParamValues, uint8_t NumParams);
	uint8_t SetChanTxParams(uint8_t TrcvIdx, uint8_t RadioIdx, const WEthTrcv_SetChanTxParamIdType* ParamIds,
	                        const uint32_t* ParamValues, uint8_t NumParams);
	uint8_t SetControllerMode(uint8_t CtrlIdx, Eth_ModeType CtrlMode);
	uint8_t SetForwardingMode(uint8_t SwitchIdx, uint8_t mode);
	uint8_t SetPhyLoopbackMode(uint8_t TrcvIdx, EthTrcv_PhyLoopbackModeType Mode);
	uint8_t SetPhyTestMode(uint8_t TrcvIdx, EthTrcv_PhyTestModeType Mode);
	uint8_t SetPhyTxMode(uint8_t TrcvIdx, EthTrcv_PhyTxModeType Mode);
	void SetPhysAddr(uint8_t CtrlIdx, const uint8_t* PhysAddrPtr);
	uint8_t SetRadioParams(uint8_t TrcvIdx, const WEthTrcv_SetRadioParamIdType* ParamIds, const uint32_t* ParamValues,
	                       uint8_t NumParams);
	uint8_t SetSwitchMgmtInfo(uint8_t CtrlIdx, uint32_t BufIdx, EthSwt_MgmtInfoType* MgmtInfoPtr);
	uint8_t SetTransceiverWakeupMode(uint8_t TrcvIdx, EthTrcv_WakeupModeType TrcvWakeupMode);
	uint8_t StartAllPorts();
	uint8_t StoreConfiguration(uint8_t SwitchIdx);
	uint8_t SwitchEnableTimeStamping(uint8_t CtrlIdx, uint32_t BufIdx, EthSwt_MgmtInfoType* MgmtInfo);
	uint8_t SwitchPortGroupRequestMode(uint8_t PortGroupIdx, EthTrcv_ModeType PortMode);
	void SwitchPortModeIndication(uint8_t SwitchIdx, uint8_t SwitchPortIdx, EthTrcv_ModeType PortMode);
	uint8_t Transmit(uint8_t CtrlIdx, uint32_t BufIdx, uint16_t FrameType, uint8_t TxConfirmation, uint16_t LenByte,
	                 const uint8_t* PhysAddrPtr);
	void TrcvModeIndication(uint8_t TrcvIdx, EthTrcv_ModeType TrcvMode);
	void TxConfirmation(uint8_t CtrlIdx, uint32_t BufIdx, uint8_t Result);
	uint8_t UpdatePhysAddrFilter(uint8_t CtrlIdx, const uint8_t* PhysAddrPtr, Eth_FilterActionType Action);
	uint8_t VerifyConfig(uint8_t SwitchIdx, uint8_t* IsValidPtr);

	// Reports the development error to the Det (module 65, instance 0) and throws std::logic_error
	// "Dev error with error code <error> occurred in service with ID <service>".
	[[noreturn]] void ReportDevelopmentError(uint8_t serviceId, uint8_t errorId);
	// EthIfDevErrorDetect of the live configuration.
	bool DevErrorDetectEnabled();

	// Read access to the tables, for checks.
	const ByIndex<Key>& PhysControllerToEthCtrl() const { return physControllerToEthCtrl; }
	const ByKey<uint8_t>& EthCtrlToPhysController() const { return ethCtrlToPhysController; }
	const ByIndex<uint8_t>& ControllerToPhysController() const { return controllerToPhysController; }

private:
	using Config = morvadelle::tarqo::rpc::AUTOSAR::ECUConfiguration;
	using General = morvadelle::tarqo::rpc::AUTOSAR::EthIfGeneralType;
	using ControllerConfig = morvadelle::tarqo::rpc::AUTOSAR::EthIfControllerType;
	using PhysControllerConfig = morvadelle::tarqo::rpc::AUTOSAR::EthIfPhysControllerType;
	using TransceiverConfig = morvadelle::tarqo::rpc::AUTOSAR::EthIfTransceiverType;
	using SwitchConfig = morvadelle::tarqo::rpc::AUTOSAR::EthIfSwitchType;

	void BuildTables();
	// The live EthIfGeneral switches; the caller holds the configuration lock.
	const General& LiveGeneral();
	// ServiceNotEnabledError unless the switch is set; the caller holds the configuration lock.
	void RequireSwitch(const char* service, const char* parameter, bool (General::*get)() const);
	// Development error 5 when detection is on and Init has not run.
	void CheckInitialized(bool detect, uint8_t serviceId);
	// A pointer the service hands on: development error 6 when detection is on and it is null.
	void CheckPointer(bool detect, uint8_t serviceId, const void* pointer);
	// A pointer the module itself reads or writes through: development error 6 with detection,
	// std::invalid_argument naming it without.
	void RequirePointer(bool detect, uint8_t serviceId, const void* pointer, const char* service, const char* name);
	// Runs f; an error of the listed kinds becomes development error `code` of the service.
	template <typename... Errors, typename F>
	auto Translated(uint8_t serviceId, uint8_t code, F&& f) -> decltype(f());

	const ControllerConfig& LookupController(bool detect, uint8_t idx) const;
	const PhysControllerConfig& LookupPhysController(bool detect, uint8_t idx) const;
	const TransceiverConfig& LookupTransceiver(bool detect, uint8_t idx) const;
	const SwitchConfig& LookupSwitch(bool detect, uint8_t idx) const;
	Key LookupEthCtrl(bool detect, uint8_t idx) const;
	Key LookupWEthCtrl(bool detect, uint8_t idx) const;
	Key LookupEthTrcv(bool detect, uint8_t idx) const;
	Key LookupWEthTrcv(bool detect, uint8_t idx) const;
	Key LookupEthSwt(bool detect, uint8_t idx) const;
	uint8_t LookupSwitchFromEthSwt(bool detect, const Key& key) const;
	bool HasEthCtrl(bool detect, uint8_t idx) const;
	bool HasWEthCtrl(bool detect, uint8_t idx) const;
	uint16_t ControllerVlanId(bool detect, uint8_t idx) const;
	bool IsControllerActive(bool detect, uint8_t idx);
	// Development error 7 when the WEth transceiver's radio configuration set has no radio of
	// that id.
	void CheckRadio(uint8_t serviceId, uint8_t TrcvIdx, uint8_t RadioIdx);

	// The driver tables of an instance (created empty on first use, kept for the link scope's life).
	EthLinkScope& EthDriver(uint8_t instance);
	WEthLinkScope& WEthDriver(uint8_t instance);
	EthTrcvLinkScope& EthTrcvDriver(uint8_t instance);
	WEthTrcvLinkScope& WEthTrcvDriver(uint8_t instance);
	EthSwtLinkScope& EthSwtDriver(uint8_t instance);
	LinkScope& Scope();

	// Calls slot `Slot` of the Eth (or, for a controller without one, the WEth) driver of the
	// controller with the driver's controller id and the remaining arguments.
	template <auto EthSlot, auto WEthSlot, typename... A>
	auto CallController(bool detect, uint8_t CtrlIdx, A... args);
	template <auto EthSlot, typename... A>
	auto CallEth(bool detect, uint8_t CtrlIdx, A... args);
	template <auto WEthSlot, typename... A>
	auto CallWEth(bool detect, uint8_t CtrlIdx, A... args);
	template <auto Slot, typename... A>
	auto CallEthTrcv(bool detect, uint8_t TrcvIdx, A... args);
	template <auto Slot, typename... A>
	auto CallEthSwt(bool detect, uint8_t SwitchIdx, A... args);

	static void Sample(EthIf_SignalQualityResultType& record, uint32_t value, bool created);

	std::shared_ptr<LinkScope> linkScope;
	std::shared_ptr<ECUConfigurationImpl> ecuConfiguration;
	bool initialized = false;
	uint32_t droppedRxFrames = 0;
	ByKey<EthIf_SignalQualityResultType> switchPortSignalQuality;
	ByIndex<EthIf_SignalQualityResultType> trcvSignalQuality;

	// The module's copy of the EthIf section and the Ethernet driver lists; the tables point
	// into it.
	std::unique_ptr<Config> own;
	ByIndex<const ControllerConfig*> controllers;
	ByIndex<const PhysControllerConfig*> physControllers;
	ByIndex<const TransceiverConfig*> transceivers;
	ByIndex<const SwitchConfig*> switches;
	ByIndex<Key> physControllerToEthCtrl;
	ByIndex<Key> physControllerToWEthCtrl;
	ByIndex<Key> transceiverToEthTrcv;
	ByIndex<Key> transceiverToWEthTrcv;
	ByIndex<Key> switchToEthSwt;
	ByKey<uint8_t> ethCtrlToPhysController;
	ByKey<uint8_t> wethCtrlToPhysController;
	ByKey<uint8_t> ethTrcvToTransceiver;
	ByKey<uint8_t> wethTrcvToTransceiver;
	ByKey<uint8_t> ethSwtToSwitch;
	ByIndex<uint8_t> controllerToPhysController;
	std::unordered_map<uint16_t, uint8_t> frameOwners;

	// The module's own call table and the driver tables of the instances the tables name, taken
	// at PreCompile.
	EthIfLinkScope* table = nullptr;
	ByIndex<EthLinkScope*> ethDrivers;
	ByIndex<WEthLinkScope*> wethDrivers;
};

} // namespace AUTOSAR::Classic
