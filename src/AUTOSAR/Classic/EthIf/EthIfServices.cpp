// The services of the Ethernet interface: the frame path, the services passed on to the drivers,
// the signal-quality records and the services that walk the configuration's references.

#include "AUTOSAR/Classic/EthIf/EthIfImpl.h"
#include "AUTOSAR/Classic/EthIf/EthIfReferences.h"
#include "AUTOSAR/Classic/EthIfLinkScope.h"
#include "AUTOSAR/Classic/EthLinkScope.h"
#include "AUTOSAR/Classic/EthSMLinkScope.h"
#include "AUTOSAR/Classic/EthSwtLinkScope.h"
#include "AUTOSAR/Classic/EthTrcvLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/WEthLinkScope.h"
#include "AUTOSAR/Classic/WEthTrcvLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace AUTOSAR::Classic {

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;
using namespace EthIfReferences;

// Service ids.
enum Sid : uint8_t {
	SignalQuality = 0,
	SetControllerModeId = 3,
	GetControllerModeId = 4,
	MainFunctionStateId = 5,
	SwitchPortGroupRequestModeId = 6,
	StartAllPortsId = 7,
	GetPhysAddrId = 8,
	ProvideTxBufferId = 9,
	TransmitId = 10,
	GetVersionInfoId = 11,
	UpdatePhysAddrFilterId = 12,
	SetPhysAddrId = 13,
	CtrlModeIndicationId = 14,
	TrcvModeIndicationId = 15,
	RxIndicationId = 16,
	TxConfirmationId = 17,
	SetPhyLoopbackModeId = 18,
	SetPhyTxModeId = 19,
	GetCableDiagnosticsResultId = 20,
	GetPhyIdentifierId = 21,
	SetPhyTestModeId = 23,
	MainFunctionRxId = 32,
	MainFunctionTxId = 33,
	GetCurrentTimeId = 34,
	EnableEgressTimeStampId = 35,
	GetEgressTimeStampId = 36,
	GetIngressTimeStampId = 37,
	GetPortMacAddrId = 40,
	GetArlTableId = 41,
	StoreConfigurationId = 44,
	ResetConfigurationId = 45,
	SetTransceiverWakeupModeId = 46,
	GetTransceiverWakeupModeId = 47,
	CheckWakeupId = 48,
	GetBufWTxParamsId = 49,
	GetBufWRxParamsId = 50,
	SetBufWTxParamsId = 51,
	SetRadioParamsId = 52,
	SetChanRxParamsId = 53,
	SetChanTxParamsId = 54,
	GetChanRxParamsId = 55,
	SetSwitchMgmtInfoId = 56,
	SwitchEnableTimeStampingId = 57,
	VerifyConfigId = 64,
	SetForwardingModeId = 65,
	MainFunctionRxPriorityProcessingId = 66,
	GetVlanIdId = 67,
	GetCtrlIdxListId = 68,
	GetAndResetMeasurementDataId = 69,
	SwitchPortModeIndicationId = 70,
	GetRxMgmtObjectId = 71,
	GetTxMgmtObjectId = 72,
};

// Development error codes.
constexpr uint8_t InvalidController = 1;
constexpr uint8_t InvalidTransceiver = 2;
constexpr uint8_t InvalidSwitch = 3;
constexpr uint8_t InvalidPointer = 6;
constexpr uint8_t InvalidParameter = 7;

constexpr uint8_t AllMeasurements = 255;
constexpr uint8_t DroppedFramesMeasurement = 1;
constexpr uint8_t NoPort = 255;
constexpr uint16_t TagLength = 4;

const pb::EthIfConfigSetType& LiveSet(const pb::ECUConfiguration& config) {
	return config.ethif().ethifconfigset();
}

} // namespace

template <typename... Errors, typename F>
auto EthIfImpl::Translated(uint8_t serviceId, uint8_t code, F&& f) -> decltype(f()) {
	if constexpr (sizeof...(Errors) == 0) {
		return f();
	} else {
		return [&]<typename First, typename... Rest>() -> decltype(f()) {
			try {
				return Translated<Rest...>(serviceId, code, f);
			} catch (const First&) {
				ReportDevelopmentError(serviceId, code);
			}
		}.template operator()<Errors...>();
	}
}

template <auto EthSlot, auto WEthSlot, typename... A>
auto EthIfImpl::CallController(bool detect, uint8_t CtrlIdx, A... args) {
	if (HasEthCtrl(detect, CtrlIdx)) {
		const auto [instance, c] = LookupEthCtrl(detect, CtrlIdx);
		return (EthDriver(instance).*EthSlot)(c, args...);
	}
	const auto [instance, c] = LookupWEthCtrl(detect, CtrlIdx);
	return (WEthDriver(instance).*WEthSlot)(c, args...);
}

template <auto EthSlot, typename... A>
auto EthIfImpl::CallEth(bool detect, uint8_t CtrlIdx, A... args) {
	const auto [instance, c] = LookupEthCtrl(detect, CtrlIdx);
	return (EthDriver(instance).*EthSlot)(c, args...);
}

template <auto WEthSlot, typename... A>
auto EthIfImpl::CallWEth(bool detect, uint8_t CtrlIdx, A... args) {
	const auto [instance, c] = LookupWEthCtrl(detect, CtrlIdx);
	return (WEthDriver(instance).*WEthSlot)(c, args...);
}

template <auto Slot, typename... A>
auto EthIfImpl::CallEthTrcv(bool detect, uint8_t TrcvIdx, A... args) {
	const auto [instance, x] = LookupEthTrcv(detect, TrcvIdx);
	return (EthTrcvDriver(instance).*Slot)(x, args...);
}

template <auto Slot, typename... A>
auto EthIfImpl::CallEthSwt(bool detect, uint8_t SwitchIdx, A... args) {
	const auto [instance, w] = LookupEthSwt(detect, SwitchIdx);
	return (EthSwtDriver(instance).*Slot)(w, args...);
}

// The controller services: both controller error kinds become development error 1.
#define TARQO_ETHIF_CONTROLLER(sid, call) \
	const bool detect = DevErrorDetectEnabled(); \
	CheckInitialized(detect, sid); \
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(sid, InvalidController, \
	                                                                          [&] { return call; })
#define TARQO_ETHIF_TRANSCEIVER(sid, call) \
	return Translated<InvalidTransceiverIdError>(sid, InvalidTransceiver, [&] { return call; })
#define TARQO_ETHIF_SWITCH(sid, call) \
	return Translated<InvalidSwitchIdError>(sid, InvalidSwitch, [&] { return call; })
#define TARQO_ETHIF_SWITCHED(service, parameter, getter) \
	auto lock = LockConfiguration(); \
	RequireSwitch(service, parameter, &General::getter)

// The frame path --------------------------------------------------------------------------------

void EthIfImpl::RxIndication(uint8_t CtrlIdx, uint16_t FrameType, uint8_t IsBroadcast, const uint8_t* PhysAddrPtr,
                             const uint32_t* DataPtr, uint16_t LenByte) {
	auto lock = LockConfiguration();
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, RxIndicationId);
	RequirePointer(detect, RxIndicationId, DataPtr, "EthIf_RxIndication", "DataPtr");
	Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(RxIndicationId, InvalidController, [&] {
		if (!IsControllerActive(detect, CtrlIdx)) {
			++droppedRxFrames;
			return;
		}
		auto owner = frameOwners.find(FrameType);
		if (owner == frameOwners.end())
			return;
		const auto& users = LiveSet(ecuConfiguration->Configuration()).ethifrxindicationconfig();
		if (owner->second >= users.size())
			return;
		// The name is used before the call: the upper layer may change the configuration.
		const auto function = table->User_RxIndication[users.Get(owner->second).ethifrxindicationfunction()];
		(*function)(CtrlIdx, FrameType, IsBroadcast, PhysAddrPtr, reinterpret_cast<const uint8_t*>(DataPtr), LenByte);
	});
}

void EthIfImpl::TxConfirmation(uint8_t CtrlIdx, uint32_t BufIdx, uint8_t Result) {
	auto lock = LockConfiguration();
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, TxConfirmationId);
	if (detect && !physControllers.contains(CtrlIdx))
		ReportDevelopmentError(TxConfirmationId, InvalidController);
	// The list is read again after every call: an upper layer may change the configuration.
	for (int i = 0;; ++i) {
		const auto& users = LiveSet(ecuConfiguration->Configuration()).ethiftxconfirmationconfig();
		if (i >= users.size())
			break;
		const auto function = table->UL_TxConfirmation[users.Get(i).ethiftxconfirmationfunction()];
		(*function)(CtrlIdx, BufIdx, Result);
	}
}

BufReq_ReturnType EthIfImpl::ProvideTxBuffer(uint8_t CtrlIdx, uint16_t FrameType, uint8_t Priority,
                                             uint32_t* BufIdxPtr, uint8_t** BufPtr, uint16_t* LenBytePtr) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, ProvideTxBufferId);
	CheckPointer(detect, ProvideTxBufferId, BufIdxPtr);
	RequirePointer(detect, ProvideTxBufferId, BufPtr, "EthIf_ProvideTxBuffer", "BufPtr");
	RequirePointer(detect, ProvideTxBufferId, LenBytePtr, "EthIf_ProvideTxBuffer", "LenBytePtr");
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(
	    ProvideTxBufferId, InvalidController, [&]() -> BufReq_ReturnType {
		    const bool eth = HasEthCtrl(detect, CtrlIdx);
		    if (!eth && !HasWEthCtrl(detect, CtrlIdx))
			    throw std::logic_error("EthIf_ProvideTxBuffer was called on an EthIfController which is not "
			                           "associated with an Eth controller or a WEth controller");
		    const Key driver = eth ? LookupEthCtrl(detect, CtrlIdx) : LookupWEthCtrl(detect, CtrlIdx);
		    const uint16_t vlan = ControllerVlanId(detect, CtrlIdx);
		    auto provide = [&] {
			    return eth ? EthDriver(driver.first).ProvideTxBuffer(driver.second, Priority, BufIdxPtr, BufPtr, LenBytePtr)
			               : WEthDriver(driver.first).ProvideTxBuffer(driver.second, Priority, BufIdxPtr, BufPtr,
			                                                          LenBytePtr);
		    };
		    if (vlan == 0)
			    return provide();

		    // The tag goes in front of the payload: the driver is asked for 4 more bytes, and the
		    // caller sees the buffer and the length behind the tag, whatever the answer.
		    constexpr uint16_t longest = std::numeric_limits<uint16_t>::max() - TagLength;
		    if (*LenBytePtr > longest) {
			    *LenBytePtr = longest;
			    return BUFREQ_E_OVFL;
		    }
		    *LenBytePtr = static_cast<uint16_t>(*LenBytePtr + TagLength);
		    struct HideTag {
			    uint16_t* length;
			    ~HideTag() { *length = *length > TagLength ? static_cast<uint16_t>(*length - TagLength) : 0; }
		    } hide{LenBytePtr};
		    const auto result = provide();
		    if (result != BUFREQ_OK)
			    return result;
		    if (*LenBytePtr < TagLength || !*BufPtr)
			    throw std::runtime_error("The Ethernet driver granted a buffer of " + std::to_string(*LenBytePtr) +
			                             " bytes, too short for the VLAN tag of EthIfController " +
			                             std::to_string(CtrlIdx));
		    const auto control = static_cast<uint16_t>((Priority << 13) | vlan);
		    uint8_t* tag = *BufPtr;
		    tag[0] = static_cast<uint8_t>(control >> 8);
		    tag[1] = static_cast<uint8_t>(control);
		    tag[2] = static_cast<uint8_t>(FrameType >> 8);
		    tag[3] = static_cast<uint8_t>(FrameType);
		    *BufPtr += TagLength;
		    return result;
	    });
}

uint8_t EthIfImpl::Transmit(uint8_t CtrlIdx, uint32_t BufIdx, uint16_t FrameType, uint8_t TxConfirmation,
                            uint16_t LenByte, const uint8_t* PhysAddrPtr) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, TransmitId);
	CheckPointer(detect, TransmitId, PhysAddrPtr);
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(TransmitId, InvalidController, [&] {
		const uint16_t vlan = ControllerVlanId(detect, CtrlIdx);
		uint16_t type = FrameType, length = LenByte;
		if (vlan != 0) {
			// The driver sends the tag ProvideTxBuffer wrote in front of the payload.
			if (LenByte > std::numeric_limits<uint16_t>::max() - TagLength)
				throw std::invalid_argument("EthIf_Transmit: LenByte " + std::to_string(LenByte) +
				                            " leaves no room for the VLAN tag");
			type = VlanTagProtocolId;
			length = static_cast<uint16_t>(LenByte + TagLength);
		}
		return CallController<&EthLinkScope::Transmit, &WEthLinkScope::Transmit>(detect, CtrlIdx, BufIdx, type,
		                                                                          TxConfirmation, length, PhysAddrPtr);
	});
}

uint8_t EthIfImpl::GetAndResetMeasurementData(uint8_t MeasIdx, uint8_t MeasResetNeeded, uint32_t* MeasDataPtr) {
	TARQO_ETHIF_SWITCHED("GetAndResetMeasurementData", "EthIfGetAndResetMeasurementDataApi",
	                     ethifgetandresetmeasurementdataapi);
	CheckInitialized(DevErrorDetectEnabled(), GetAndResetMeasurementDataId);
	if (MeasIdx != DroppedFramesMeasurement && MeasIdx != AllMeasurements)
		return E_NOT_OK;
	if (MeasDataPtr)
		*MeasDataPtr = droppedRxFrames;
	if (MeasResetNeeded)
		droppedRxFrames = 0;
	return E_OK;
}

// Services passed to the drivers -----------------------------------------------------------------

uint8_t EthIfImpl::SetControllerMode(uint8_t CtrlIdx, Eth_ModeType CtrlMode) {
	TARQO_ETHIF_CONTROLLER(SetControllerModeId, (CallController<&EthLinkScope::SetControllerMode,
	                                                            &WEthLinkScope::SetControllerMode>(detect, CtrlIdx,
	                                                                                               CtrlMode)));
}

uint8_t EthIfImpl::GetControllerMode(uint8_t CtrlIdx, Eth_ModeType* CtrlModePtr) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetControllerModeId);
	CheckPointer(detect, GetControllerModeId, CtrlModePtr);
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(GetControllerModeId, InvalidController, [&] {
		return CallController<&EthLinkScope::GetControllerMode, &WEthLinkScope::GetControllerMode>(detect, CtrlIdx,
		                                                                                            CtrlModePtr);
	});
}

void EthIfImpl::GetPhysAddr(uint8_t CtrlIdx, uint8_t* PhysAddrPtr) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetPhysAddrId);
	CheckPointer(detect, GetPhysAddrId, PhysAddrPtr);
	Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(
	    GetPhysAddrId, InvalidController, [&] { CallEth<&EthLinkScope::GetPhysAddr>(detect, CtrlIdx, PhysAddrPtr); });
}

void EthIfImpl::SetPhysAddr(uint8_t CtrlIdx, const uint8_t* PhysAddrPtr) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, SetPhysAddrId);
	CheckPointer(detect, SetPhysAddrId, PhysAddrPtr);
	Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(
	    SetPhysAddrId, InvalidController, [&] { CallEth<&EthLinkScope::SetPhysAddr>(detect, CtrlIdx, PhysAddrPtr); });
}

uint8_t EthIfImpl::UpdatePhysAddrFilter(uint8_t CtrlIdx, const uint8_t* PhysAddrPtr, Eth_FilterActionType Action) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, UpdatePhysAddrFilterId);
	CheckPointer(detect, UpdatePhysAddrFilterId, PhysAddrPtr);
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(
	    UpdatePhysAddrFilterId, InvalidController,
	    [&] { return CallEth<&EthLinkScope::UpdatePhysAddrFilter>(detect, CtrlIdx, PhysAddrPtr, Action); });
}

void EthIfImpl::EnableEgressTimeStamp(uint8_t CtrlIdx, uint32_t BufIdx) {
	TARQO_ETHIF_SWITCHED("EnableEgressTimeStamp", "EthIfGlobalTimeSupport", ethifglobaltimesupport);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, EnableEgressTimeStampId);
	Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(EnableEgressTimeStampId, InvalidController, [&] {
		CallEth<&EthLinkScope::EnableEgressTimeStamp>(detect, CtrlIdx, BufIdx);
	});
}

uint8_t EthIfImpl::GetCurrentTime_(uint8_t CtrlIdx, uint8_t* timeQualPtr, Eth_TimeStampType* timeStampPtr) {
	TARQO_ETHIF_SWITCHED("GetCurrentTime_", "EthIfGlobalTimeSupport", ethifglobaltimesupport);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetCurrentTimeId);
	CheckPointer(detect, GetCurrentTimeId, timeQualPtr);
	CheckPointer(detect, GetCurrentTimeId, timeStampPtr);
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(GetCurrentTimeId, InvalidController, [&] {
		return CallEth<&EthLinkScope::GetCurrentTime_>(detect, CtrlIdx, timeQualPtr, timeStampPtr);
	});
}

uint8_t EthIfImpl::GetEgressTimeStamp(uint8_t CtrlIdx, uint32_t BufIdx, uint8_t* timeQualPtr,
                                      Eth_TimeStampType* timeStampPtr) {
	TARQO_ETHIF_SWITCHED("GetEgressTimeStamp", "EthIfGlobalTimeSupport", ethifglobaltimesupport);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetEgressTimeStampId);
	CheckPointer(detect, GetEgressTimeStampId, timeQualPtr);
	CheckPointer(detect, GetEgressTimeStampId, timeStampPtr);
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(GetEgressTimeStampId, InvalidController, [&] {
		return CallEth<&EthLinkScope::GetEgressTimeStamp>(detect, CtrlIdx, BufIdx, timeQualPtr, timeStampPtr);
	});
}

uint8_t EthIfImpl::GetIngressTimeStamp(uint8_t CtrlIdx, const uint32_t* DataPtr, uint8_t* timeQualPtr,
                                       Eth_TimeStampType* timeStampPtr) {
	TARQO_ETHIF_SWITCHED("GetIngressTimeStamp", "EthIfGlobalTimeSupport", ethifglobaltimesupport);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetIngressTimeStampId);
	CheckPointer(detect, GetIngressTimeStampId, timeQualPtr);
	CheckPointer(detect, GetIngressTimeStampId, timeStampPtr);
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(GetIngressTimeStampId, InvalidController, [&] {
		return CallEth<&EthLinkScope::GetIngressTimeStamp>(detect, CtrlIdx, DataPtr, timeQualPtr, timeStampPtr);
	});
}

uint8_t EthIfImpl::GetBufWRxParams(uint8_t CtrlIdx, const WEth_BufWRxParamIdType* RxParamIds, uint32_t* ParamValues,
                                   uint8_t NumParams) {
	TARQO_ETHIF_SWITCHED("GetBufWRxParams", "EthIfEnableWEthApi", ethifenablewethapi);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetBufWRxParamsId);
	CheckPointer(detect, GetBufWRxParamsId, RxParamIds);
	CheckPointer(detect, GetBufWRxParamsId, ParamValues);
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(GetBufWRxParamsId, InvalidController, [&] {
		return CallWEth<&WEthLinkScope::GetBufWRxParams>(detect, CtrlIdx, RxParamIds, ParamValues, NumParams);
	});
}

uint8_t EthIfImpl::GetBufWTxParams(uint8_t CtrlIdx, const WEth_BufWTxParamIdType* TxParamIds, uint32_t* ParamValues,
                                   uint8_t NumParams) {
	TARQO_ETHIF_SWITCHED("GetBufWTxParams", "EthIfEnableWEthApi", ethifenablewethapi);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetBufWTxParamsId);
	CheckPointer(detect, GetBufWTxParamsId, TxParamIds);
	CheckPointer(detect, GetBufWTxParamsId, ParamValues);
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(GetBufWTxParamsId, InvalidController, [&] {
		return CallWEth<&WEthLinkScope::GetBufWTxParams>(detect, CtrlIdx, TxParamIds, ParamValues, NumParams);
	});
}

uint8_t EthIfImpl::SetBufWTxParams(uint8_t CtrlIdx, uint32_t BufIdx, const WEth_BufWTxParamIdType* TxParamIds,
                                   const uint32_t* ParamValues, uint8_t NumParams) {
	TARQO_ETHIF_SWITCHED("SetBufWTxParams", "EthIfEnableWEthApi", ethifenablewethapi);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, SetBufWTxParamsId);
	CheckPointer(detect, SetBufWTxParamsId, TxParamIds);
	CheckPointer(detect, SetBufWTxParamsId, ParamValues);
	return Translated<InvalidControllerIdError, InvalidPhysControllerIdError>(SetBufWTxParamsId, InvalidController, [&] {
		return CallWEth<&WEthLinkScope::SetBufWTxParams>(detect, CtrlIdx, BufIdx, TxParamIds, ParamValues, NumParams);
	});
}

uint8_t EthIfImpl::GetPhyIdentifier(uint8_t TrcvIdx, uint32_t* OrgUniqueIdPtr, uint8_t* ModelNrPtr,
                                    uint8_t* RevisionNrPtr) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetPhyIdentifierId);
	CheckPointer(detect, GetPhyIdentifierId, OrgUniqueIdPtr);
	CheckPointer(detect, GetPhyIdentifierId, ModelNrPtr);
	CheckPointer(detect, GetPhyIdentifierId, RevisionNrPtr);
	TARQO_ETHIF_TRANSCEIVER(GetPhyIdentifierId, CallEthTrcv<&EthTrcvLinkScope::GetPhyIdentifier>(
	                                                detect, TrcvIdx, OrgUniqueIdPtr, ModelNrPtr, RevisionNrPtr));
}

uint8_t EthIfImpl::GetCableDiagnosticsResult(uint8_t TrcvIdx, EthTrcv_CableDiagResultType* ResultPtr) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetCableDiagnosticsResultId);
	CheckPointer(detect, GetCableDiagnosticsResultId, ResultPtr);
	TARQO_ETHIF_TRANSCEIVER(GetCableDiagnosticsResultId,
	                        CallEthTrcv<&EthTrcvLinkScope::GetCableDiagnosticsResult>(detect, TrcvIdx, ResultPtr));
}

uint8_t EthIfImpl::GetTransceiverWakeupMode(uint8_t TrcvIdx, EthTrcv_WakeupModeType* TrcvWakeupModePtr) {
	TARQO_ETHIF_SWITCHED("GetTransceiverWakeupMode", "EthIfGetTransceiverWakeupModeApi",
	                     ethifgettransceiverwakeupmodeapi);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetTransceiverWakeupModeId);
	CheckPointer(detect, GetTransceiverWakeupModeId, TrcvWakeupModePtr);
	TARQO_ETHIF_TRANSCEIVER(GetTransceiverWakeupModeId, CallEthTrcv<&EthTrcvLinkScope::GetTransceiverWakeupMode>(
	                                                        detect, TrcvIdx, TrcvWakeupModePtr));
}

uint8_t EthIfImpl::SetPhyLoopbackMode(uint8_t TrcvIdx, EthTrcv_PhyLoopbackModeType Mode) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, SetPhyLoopbackModeId);
	TARQO_ETHIF_TRANSCEIVER(SetPhyLoopbackModeId,
	                        CallEthTrcv<&EthTrcvLinkScope::SetPhyLoopbackMode>(detect, TrcvIdx, Mode));
}

uint8_t EthIfImpl::SetPhyTestMode(uint8_t TrcvIdx, EthTrcv_PhyTestModeType Mode) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, SetPhyTestModeId);
	TARQO_ETHIF_TRANSCEIVER(SetPhyTestModeId, CallEthTrcv<&EthTrcvLinkScope::SetPhyTestMode>(detect, TrcvIdx, Mode));
}

uint8_t EthIfImpl::SetPhyTxMode(uint8_t TrcvIdx, EthTrcv_PhyTxModeType Mode) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, SetPhyTxModeId);
	TARQO_ETHIF_TRANSCEIVER(SetPhyTxModeId, CallEthTrcv<&EthTrcvLinkScope::SetPhyTxMode>(detect, TrcvIdx, Mode));
}

uint8_t EthIfImpl::SetRadioParams(uint8_t TrcvIdx, const WEthTrcv_SetRadioParamIdType* ParamIds,
                                  const uint32_t* ParamValues, uint8_t NumParams) {
	TARQO_ETHIF_SWITCHED("SetRadioParams", "EthIfEnableWEthApi", ethifenablewethapi);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, SetRadioParamsId);
	CheckPointer(detect, SetRadioParamsId, ParamIds);
	TARQO_ETHIF_TRANSCEIVER(SetRadioParamsId, ([&] {
		                        const auto [instance, x] = LookupWEthTrcv(detect, TrcvIdx);
		                        return WEthTrcvDriver(instance).SetRadioParams(x, ParamIds, ParamValues, NumParams);
	                        }()));
}

uint8_t EthIfImpl::GetArlTable(uint8_t SwitchIdx, uint16_t* NumberOfElements, Eth_MacVlanType* ArlTableListPointer) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetArlTableId);
	CheckPointer(detect, GetArlTableId, ArlTableListPointer);
	TARQO_ETHIF_SWITCH(GetArlTableId,
	                   CallEthSwt<&EthSwtLinkScope::GetArlTable>(detect, SwitchIdx, NumberOfElements, ArlTableListPointer));
}

uint8_t EthIfImpl::SetForwardingMode(uint8_t SwitchIdx, uint8_t mode) {
	TARQO_ETHIF_SWITCHED("SetForwardingMode", "EthIfSetForwardingModeApi", ethifsetforwardingmodeapi);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, SetForwardingModeId);
	TARQO_ETHIF_SWITCH(SetForwardingModeId, CallEthSwt<&EthSwtLinkScope::SetForwardingMode>(detect, SwitchIdx, mode));
}

uint8_t EthIfImpl::StoreConfiguration(uint8_t SwitchIdx) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, StoreConfigurationId);
	TARQO_ETHIF_SWITCH(StoreConfigurationId, CallEthSwt<&EthSwtLinkScope::StoreConfiguration>(detect, SwitchIdx));
}

uint8_t EthIfImpl::ResetConfiguration(uint8_t SwitchIdx) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, ResetConfigurationId);
	TARQO_ETHIF_SWITCH(ResetConfigurationId, CallEthSwt<&EthSwtLinkScope::ResetConfiguration>(detect, SwitchIdx));
}

uint8_t EthIfImpl::VerifyConfig(uint8_t SwitchIdx, uint8_t* IsValidPtr) {
	TARQO_ETHIF_SWITCHED("VerifyConfig", "EthIfVerifyConfigApi", ethifverifyconfigapi);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, VerifyConfigId);
	TARQO_ETHIF_SWITCH(VerifyConfigId, CallEthSwt<&EthSwtLinkScope::VerifyConfig>(detect, SwitchIdx, IsValidPtr));
}

uint8_t EthIfImpl::SetSwitchMgmtInfo(uint8_t CtrlIdx, uint32_t BufIdx, EthSwt_MgmtInfoType* MgmtInfoPtr) {
	TARQO_ETHIF_SWITCHED("SetSwitchMgmtInfo", "EthIfSwitchManagementSupport", ethifswitchmanagementsupport);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, SetSwitchMgmtInfoId);
	CheckPointer(detect, SetSwitchMgmtInfoId, MgmtInfoPtr);
	return Translated<InvalidSwitchIdError>(SetSwitchMgmtInfoId, InvalidController, [&] {
		return CallEthSwt<&EthSwtLinkScope::SetMgmtInfo>(detect, CtrlIdx, BufIdx, MgmtInfoPtr);
	});
}

uint8_t EthIfImpl::SetTransceiverWakeupMode(uint8_t TrcvIdx, EthTrcv_WakeupModeType TrcvWakeupMode) {
	TARQO_ETHIF_SWITCHED("SetTransceiverWakeupMode", "EthIfWakeUpSupport", ethifwakeupsupport);
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, SetTransceiverWakeupModeId);
	TARQO_ETHIF_TRANSCEIVER(SetTransceiverWakeupModeId, ([&]() -> uint8_t {
		                        const auto [instance, x] = LookupEthTrcv(detect, TrcvIdx);
		                        auto& driver = EthTrcvDriver(instance);
		                        EthTrcv_WakeupModeType current = ETHTRCV_WUM_DISABLE;
		                        if (driver.GetTransceiverWakeupMode(x, &current) != E_OK)
			                        return E_NOT_OK;
		                        EthTrcv_WakeupModeType required;
		                        switch (TrcvWakeupMode) {
		                        case ETHTRCV_WUM_DISABLE:
			                        required = ETHTRCV_WUM_ENABLE;
			                        break;
		                        case ETHTRCV_WUM_ENABLE:
		                        case ETHTRCV_WUM_CLEAR:
			                        required = ETHTRCV_WUM_DISABLE;
			                        break;
		                        default:
			                        return E_NOT_OK;
		                        }
		                        if (current != required)
			                        return E_NOT_OK;
		                        return driver.SetTransceiverWakeupMode(x, TrcvWakeupMode);
	                        }()));
}

uint8_t EthIfImpl::GetPortMacAddr(const uint8_t* MacAddrPtr, uint8_t* SwitchIdxPtr, uint8_t* PortIdxPtr) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetPortMacAddrId);
	RequirePointer(detect, GetPortMacAddrId, SwitchIdxPtr, "EthIf_GetPortMacAddr", "SwitchIdxPtr");
	RequirePointer(detect, GetPortMacAddrId, PortIdxPtr, "EthIf_GetPortMacAddr", "PortIdxPtr");
	CheckPointer(detect, GetPortMacAddrId, MacAddrPtr);
	auto lock = LockConfiguration();
	bool failed = false, found = false;
	Key where{};
	uint8_t foundPort = 0;
	for (const auto& entry : own->ethswt()) {
		const auto instance = static_cast<uint8_t>(entry.ethswtgeneral().ethswtindex());
		for (const auto& swt : entry.ethswtconfig()) {
			const auto w = static_cast<uint8_t>(swt.ethswtidx());
			uint8_t port = 0;
			const auto result = EthSwtDriver(instance).GetPortMacAddr(w, MacAddrPtr, &port);
			if (result == E_NOT_OK) {
				failed = true;
			} else if (result == E_OK && port != NoPort) {
				if (found)
					failed = true;
				found = true;
				where = Key(instance, w);
				foundPort = port;
			}
			if (failed)
				break;
		}
		if (failed)
			break;
	}
	if (failed || !found)
		return E_NOT_OK;
	*SwitchIdxPtr = LookupSwitchFromEthSwt(detect, where);
	*PortIdxPtr = foundPort;
	return E_OK;
}

// Services answered by the module itself --------------------------------------------------------

uint8_t EthIfImpl::GetVlanId(uint8_t CtrlIdx, uint16_t* VlanIdPtr) {
	const bool detect = DevErrorDetectEnabled();
	CheckInitialized(detect, GetVlanIdId);
	RequirePointer(detect, GetVlanIdId, VlanIdPtr, "EthIf_GetVlanId", "VlanIdPtr");
	*VlanIdPtr = ControllerVlanId(detect, CtrlIdx);
	return E_OK;
}

void EthIfImpl::GetVersionInfo(Std_VersionInfoType* VersionInfoPtr) {
	RequirePointer(DevErrorDetectEnabled(), GetVersionInfoId, VersionInfoPtr, "EthIf_GetVersionInfo",
	               "VersionInfoPtr");
	VersionInfoPtr->moduleID = ModuleId;
	VersionInfoPtr->vendorID = 0;
	VersionInfoPtr->sw_major_version = 1;
	VersionInfoPtr->sw_minor_version = 0;
	VersionInfoPtr->sw_patch_version = 0;
}

void EthIfImpl::CtrlModeIndication(uint8_t CtrlIdx, Eth_ModeType CtrlMode) {
	CheckInitialized(DevErrorDetectEnabled(), CtrlModeIndicationId);
	Scope().Ensure<EthSMLinkScope>().CtrlModeIndication(CtrlIdx, CtrlMode);
}

void EthIfImpl::MainFunctionTx() {
	TARQO_ETHIF_SWITCHED("MainFunctionTx", "EthIfEnableTxInterrupt", ethifenabletxinterrupt);
	CheckInitialized(DevErrorDetectEnabled(), MainFunctionTxId);
}

// Services not provided ------------------------------------------------------------------------

uint8_t EthIfImpl::CheckWakeup(uint32_t) {
	TARQO_ETHIF_SWITCHED("CheckWakeup", "EthIfWakeUpSupport", ethifwakeupsupport);
	CheckInitialized(DevErrorDetectEnabled(), CheckWakeupId);
	throw NotYetImplementedError();
}

uint8_t EthIfImpl::GetRxMgmtObject(uint8_t, uint32_t*, EthSwt_MgmtObjectType**) {
	CheckInitialized(DevErrorDetectEnabled(), GetRxMgmtObjectId);
	throw NotYetImplementedError();
}

uint8_t EthIfImpl::GetTxMgmtObject(uint8_t, uint32_t, EthSwt_MgmtObjectType**) {
	CheckInitialized(DevErrorDetectEnabled(), GetTxMgmtObjectId);
	throw NotYetImplementedError();
}

void EthIfImpl::MainFunctionRx_PriorityProcessing(std::string_view) {
	CheckInitialized(DevErrorDetectEnabled(), MainFunctionRxPriorityProcessingId);
	throw NotYetImplementedError();
}

uint8_t EthIfImpl::SwitchPortGroupRequestMode(uint8_t, EthTrcv_ModeType) {
	CheckInitialized(DevErrorDetectEnabled(), SwitchPortGroupRequestModeId);
	throw NotYetImplementedError();
}

void EthIfImpl::SwitchPortModeIndication(uint8_t, uint8_t, EthTrcv_ModeType) {
	CheckInitialized(DevErrorDetectEnabled(), SwitchPortModeIndicationId);
	throw NotYetImplementedError();
}

void EthIfImpl::TrcvModeIndication(uint8_t, EthTrcv_ModeType) {
	CheckInitialized(DevErrorDetectEnabled(), TrcvModeIndicationId);
	throw NotYetImplementedError();
}

// Signal quality -------------------------------------------------------------------------------

void EthIfImpl::Sample(EthIf_SignalQualityResultType& record, uint32_t value, bool created) {
	record.ActualSignalQuality = value;
	record.HighestSignalQuality = created ? value : std::max(record.HighestSignalQuality, value);
	record.LowestSignalQuality = created ? value : std::min(record.LowestSignalQuality, value);
}

uint8_t EthIfImpl::GetSwitchPortSignalQuality(uint8_t SwitchIdx, uint8_t SwitchPortIdx,
                                              EthIf_SignalQualityResultType* ResultPtr) {
	auto lock = LockConfiguration();
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, SignalQuality);
	RequirePointer(detect, SignalQuality, ResultPtr, "EthIf_GetSwitchPortSignalQuality", "ResultPtr");
	if (detect && !switchToEthSwt.contains(SwitchIdx))
		ReportDevelopmentError(SignalQuality, InvalidSwitch);
	auto it = switchPortSignalQuality.find(Key(SwitchIdx, SwitchPortIdx));
	if (it == switchPortSignalQuality.end())
		return E_NOT_OK;
	*ResultPtr = it->second;
	return E_OK;
}

uint8_t EthIfImpl::ClearSwitchPortSignalQuality(uint8_t SwitchIdx, uint8_t SwitchPortIdx) {
	auto lock = LockConfiguration();
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, SignalQuality);
	if (detect && !switchToEthSwt.contains(SwitchIdx))
		ReportDevelopmentError(SignalQuality, InvalidSwitch);
	return switchPortSignalQuality.erase(Key(SwitchIdx, SwitchPortIdx)) ? E_OK : E_NOT_OK;
}

uint8_t EthIfImpl::GetTrcvSignalQuality(uint8_t TrcvIdx, EthIf_SignalQualityResultType* ResultPtr) {
	TARQO_ETHIF_SWITCHED("GetTrcvSignalQuality", "EthIfGetTransceiverWakeupModeApi", ethifgettransceiverwakeupmodeapi);
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, SignalQuality);
	RequirePointer(detect, SignalQuality, ResultPtr, "EthIf_GetTrcvSignalQuality", "ResultPtr");
	if (detect && !transceiverToEthTrcv.contains(TrcvIdx))
		ReportDevelopmentError(SignalQuality, InvalidTransceiver);
	auto it = trcvSignalQuality.find(TrcvIdx);
	if (it == trcvSignalQuality.end())
		return E_NOT_OK;
	*ResultPtr = it->second;
	return E_OK;
}

uint8_t EthIfImpl::ClearTrcvSignalQuality(uint8_t TrcvIdx) {
	auto lock = LockConfiguration();
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, SignalQuality);
	if (detect && !transceiverToEthTrcv.contains(TrcvIdx))
		ReportDevelopmentError(SignalQuality, InvalidTransceiver);
	return trcvSignalQuality.erase(TrcvIdx) ? E_OK : E_NOT_OK;
}

// Services that walk the configuration's references --------------------------------------------

uint8_t EthIfImpl::StartAllPorts() {
	auto lock = LockConfiguration();
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, StartAllPortsId);

	// The ports of the port groups that EthIf controllers name, read from the live configuration.
	std::vector<std::string> grouped;
	{
		const auto& set = LiveSet(ecuConfiguration->Configuration());
		for (const auto& controller : set.ethifcontroller()) {
			const auto& reference = controller.ethifswitchreforportgroupref();
			if (reference.find("EthIfSwitchPortGroup") == std::string::npos)
				continue;
			const int g = Checked(reference, "EthIfSwitchPortGroup", PortGroupPosition(reference),
			                      set.ethifswitchportgroup_size());
			for (const auto& port : set.ethifswitchportgroup(g).ethifportref())
				grouped.push_back(port);
		}
	}
	std::vector<const pb::EthSwtPortType*> excluded;
	for (const auto& reference : grouped)
		excluded.push_back(&ResolveEthSwtPort(*own, reference));

	struct Noted {
		uint8_t instance, swt, port;
	};
	std::vector<Noted> noted;
	for (const auto& entry : own->ethswt()) {
		const auto instance = static_cast<uint8_t>(entry.ethswtgeneral().ethswtindex());
		for (const auto& swt : entry.ethswtconfig())
			for (const auto& port : swt.ethswtport())
				if (std::find(excluded.begin(), excluded.end(), &port) == excluded.end())
					noted.push_back(
					    {instance, static_cast<uint8_t>(swt.ethswtidx()), static_cast<uint8_t>(port.ethswtportidx())});
	}
	uint8_t result = E_OK;
	for (const auto& port : noted) {
		auto& driver = EthSwtDriver(port.instance);
		if (driver.SetSwitchPortMode(port.swt, port.port, ETHTRCV_MODE_ACTIVE) != E_OK)
			result = E_NOT_OK;
		if (driver.PortLinkStateRequest(port.swt, port.port, ETHTRCV_LINK_STATE_ACTIVE) != E_OK)
			result = E_NOT_OK;
	}
	return result;
}

uint8_t EthIfImpl::SwitchEnableTimeStamping(uint8_t CtrlIdx, uint32_t BufIdx, EthSwt_MgmtInfoType* MgmtInfo) {
	TARQO_ETHIF_SWITCHED("SwitchEnableTimeStamping", "EthIfGlobalTimeSupport", ethifglobaltimesupport);
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, SwitchEnableTimeStampingId);
	RequirePointer(detect, SwitchEnableTimeStampingId, MgmtInfo, "EthIf_SwitchEnableTimeStamping", "MgmtInfo");
	return Translated<InvalidControllerIdError>(SwitchEnableTimeStampingId, InvalidController, [&]() -> uint8_t {
		const auto& reference = LookupController(detect, CtrlIdx).ethifswitchreforportgroupref();
		if (reference.empty())
			throw std::logic_error("SwitchEnableTimeStamping was called on an EthIfController which is not "
			                       "associated with a port group");
		std::vector<std::string> ports;
		{
			const auto& set = LiveSet(ecuConfiguration->Configuration());
			const int g = Checked(reference, "EthIfSwitchPortGroup", PortGroupPosition(reference),
			                      set.ethifswitchportgroup_size());
			ports.assign(set.ethifswitchportgroup(g).ethifportref().begin(),
			             set.ethifswitchportgroup(g).ethifportref().end());
		}
		uint8_t result = E_OK;
		for (const auto& port : ports) {
			const auto& config = ResolveEthSwtPort(*own, port);
			const auto instance = static_cast<uint8_t>(ExtractModuleIndex(port));
			MgmtInfo->SwitchIdx = static_cast<uint8_t>(SwitchPosition(port));
			MgmtInfo->SwitchPortIdx = static_cast<uint8_t>(config.ethswtportidx());
			if (EthSwtDriver(instance).PortEnableTimeStamp(CtrlIdx, BufIdx, MgmtInfo) == E_NOT_OK)
				result = E_NOT_OK;
		}
		return result;
	});
}

void EthIfImpl::MainFunctionRx() {
	TARQO_ETHIF_SWITCHED("MainFunctionRx", "EthIfEnableRxInterrupt", ethifenablerxinterrupt);
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, MainFunctionRxId);
	const uint64_t limit = LiveGeneral().ethifrxindicationiterations();
	auto below = [limit](uint64_t n) { return limit == 0 || n < limit; };
	for (const auto& phys : own->ethif().ethifconfigset().ethifphyscontroller()) {
		const auto p = static_cast<uint8_t>(phys.ethifphyscontrolleridx());
		uint64_t n = 0;
		// A driver that writes no status has received nothing.
		Eth_RxStatusType status = ETH_NOT_RECEIVED;
		if (HasEthCtrl(detect, p)) {
			const auto& controller = ResolveEthCtrl(*own, LookupPhysController(detect, p).ethifethctrlref());
			const auto [instance, c] = LookupEthCtrl(detect, p);
			auto& driver = EthDriver(instance);
			for (const auto& fifo : controller.ethctrlconfigegress().ethctrlconfigegressfifo()) {
				const auto f = static_cast<uint8_t>(fifo.ethctrlconfigegressfifoidx());
				if (!below(n))
					continue;
				do {
					status = ETH_NOT_RECEIVED;
					driver.Receive(c, f, &status);
					++n;
				} while (status > ETH_NOT_RECEIVED && below(n));
			}
		} else {
			const auto [instance, c] = LookupWEthCtrl(detect, p);
			auto& driver = WEthDriver(instance);
			do {
				status = ETH_NOT_RECEIVED;
				driver.Receive(c, &status);
				++n;
			} while (status > ETH_NOT_RECEIVED && below(n));
		}
	}
}

void EthIfImpl::MainFunctionState() {
	auto lock = LockConfiguration();
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, MainFunctionStateId);
	const auto& set = own->ethif().ethifconfigset();
	for (const auto& entry : set.ethifswitch()) {
		const auto s = static_cast<uint8_t>(entry.ethifswitchidx());
		const auto [instance, w] = LookupEthSwt(detect, s);
		const auto& swt = ResolveEthSwt(*own, entry.ethifswitchref());
		auto& driver = EthSwtDriver(instance);
		for (const auto& port : swt.ethswtport()) {
			const auto k = static_cast<uint8_t>(port.ethswtportidx());
			EthTrcv_LinkStateType state = ETHTRCV_LINK_STATE_DOWN;
			if (driver.GetLinkState(w, k, &state) != E_OK || state != ETHTRCV_LINK_STATE_ACTIVE)
				continue;
			uint32_t quality = 0;
			if (driver.GetPortSignalQuality(w, k, &quality) != E_OK)
				continue;
			auto [it, created] = switchPortSignalQuality.try_emplace(Key(s, k));
			Sample(it->second, quality, created);
		}
	}
	for (const auto& entry : set.ethiftransceiver()) {
		const auto t = static_cast<uint8_t>(entry.ethiftransceiveridx());
		if (LookupTransceiver(detect, t).ethifethtrcvref().empty())
			continue;
		const auto [instance, x] = LookupEthTrcv(detect, t);
		auto& driver = EthTrcvDriver(instance);
		EthTrcv_LinkStateType state = ETHTRCV_LINK_STATE_DOWN;
		if (driver.GetLinkState(x, &state) != E_OK || state != ETHTRCV_LINK_STATE_ACTIVE)
			continue;
		uint32_t quality = 0;
		if (driver.GetPhySignalQuality(x, &quality) != E_OK)
			continue;
		auto [it, created] = trcvSignalQuality.try_emplace(t);
		Sample(it->second, quality, created);
	}
}

uint8_t EthIfImpl::GetCtrlIdxList(uint8_t* NumberOfCtrlIdx, uint8_t* CtrlIdxListPtr) {
	TARQO_ETHIF_SWITCHED("GetCtrlIdxList", "EthIfGetCtrlIdxList", ethifgetctrlidxlist);
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, GetCtrlIdxListId);
	RequirePointer(detect, GetCtrlIdxListId, NumberOfCtrlIdx, "EthIf_GetCtrlIdxList", "NumberOfCtrlIdx");
	const uint8_t capacity = *NumberOfCtrlIdx;
	if (capacity != 0)
		RequirePointer(detect, GetCtrlIdxListId, CtrlIdxListPtr, "EthIf_GetCtrlIdxList", "CtrlIdxListPtr");
	*NumberOfCtrlIdx = 0;
	uint8_t written = 0;
	for (const auto& controller : own->ethif().ethifconfigset().ethifcontroller()) {
		if (capacity != 0 && written == capacity)
			return E_NOT_OK;
		const auto& phys = ResolvePhysController(*own, controller.ethifphyscontrollerref());
		if (!IsControllerActive(detect, static_cast<uint8_t>(phys.ethifphyscontrolleridx())))
			continue;
		++*NumberOfCtrlIdx;
		if (capacity != 0)
			CtrlIdxListPtr[written++] = static_cast<uint8_t>(controller.ethifctrlidx());
	}
	return E_OK;
}

uint8_t EthIfImpl::GetChanRxParams(uint8_t TrcvIdx, uint8_t RadioIdx, const WEthTrcv_GetChanRxParamIdType* ParamIds,
                                   uint32_t* ParamValues, uint8_t NumParams) {
	TARQO_ETHIF_SWITCHED("GetChanRxParams", "EthIfEnableWEthApi", ethifenablewethapi);
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, GetChanRxParamsId);
	CheckPointer(detect, GetChanRxParamsId, ParamIds);
	CheckPointer(detect, GetChanRxParamsId, ParamValues);
	TARQO_ETHIF_TRANSCEIVER(GetChanRxParamsId, ([&] {
		                        const auto [instance, x] = LookupWEthTrcv(detect, TrcvIdx);
		                        if (detect)
			                        CheckRadio(GetChanRxParamsId, TrcvIdx, RadioIdx);
		                        return WEthTrcvDriver(instance).GetChanRxParams(x, RadioIdx, ParamIds, ParamValues,
		                                                                        NumParams);
	                        }()));
}

uint8_t EthIfImpl::SetChanRxParams(uint8_t TrcvIdx, uint8_t RadioIdx, const WEthTrcv_SetChanRxParamIdType* ParamIds,
                                   const uint32_t* ParamValues, uint8_t NumParams) {
	TARQO_ETHIF_SWITCHED("SetChanRxParams", "EthIfEnableWEthApi", ethifenablewethapi);
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, SetChanRxParamsId);
	CheckPointer(detect, SetChanRxParamsId, ParamIds);
	CheckPointer(detect, SetChanRxParamsId, ParamValues);
	if (detect)
		CheckRadio(SetChanRxParamsId, TrcvIdx, RadioIdx);
	TARQO_ETHIF_TRANSCEIVER(SetChanRxParamsId, ([&] {
		                        const auto [instance, x] = LookupWEthTrcv(detect, TrcvIdx);
		                        return WEthTrcvDriver(instance).SetChanRxParams(x, RadioIdx, ParamIds, ParamValues,
		                                                                        NumParams);
	                        }()));
}

uint8_t EthIfImpl::SetChanTxParams(uint8_t TrcvIdx, uint8_t RadioIdx, const WEthTrcv_SetChanTxParamIdType* ParamIds,
                                   const uint32_t* ParamValues, uint8_t NumParams) {
	TARQO_ETHIF_SWITCHED("SetChanTxParams", "EthIfEnableWEthApi", ethifenablewethapi);
	const bool detect = LiveGeneral().ethifdeverrordetect();
	CheckInitialized(detect, SetChanTxParamsId);
	CheckPointer(detect, SetChanTxParamsId, ParamIds);
	CheckPointer(detect, SetChanTxParamsId, ParamValues);
	if (detect)
		CheckRadio(SetChanTxParamsId, TrcvIdx, RadioIdx);
	TARQO_ETHIF_TRANSCEIVER(SetChanTxParamsId, ([&] {
		                        const auto [instance, x] = LookupWEthTrcv(detect, TrcvIdx);
		                        return WEthTrcvDriver(instance).SetChanTxParams(x, RadioIdx, ParamIds, ParamValues,
		                                                                        NumParams);
	                        }()));
}

void EthIfImpl::CheckRadio(uint8_t serviceId, uint8_t TrcvIdx, uint8_t RadioIdx) {
	const auto& transceiver = ResolveWEthTrcvConfig(*own, LookupTransceiver(true, TrcvIdx).ethifwethtrcvref());
	const auto& radios = ResolveWEthTrcvRadioConfigSet(*own, transceiver.wethtrcvradioconfigsetref());
	for (const auto& radio : radios.wethtrcvradioconfig())
		if (radio.wethtrcvradioid() == RadioIdx)
			return;
	ReportDevelopmentError(serviceId, InvalidParameter);
}

#undef TARQO_ETHIF_CONTROLLER
#undef TARQO_ETHIF_TRANSCEIVER
#undef TARQO_ETHIF_SWITCH
#undef TARQO_ETHIF_SWITCHED

} // namespace AUTOSAR::Classic
