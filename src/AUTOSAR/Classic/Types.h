#pragma once
// Basic data types of the AUTOSAR Classic module APIs, as the call tables and the modules of a
// virtual ECU exchange them. Plain data: no locking of its own.

#include <cstdint>
#include <memory>

namespace morvadelle::tarqo::rpc::AUTOSAR {
class CanIfRxPduCfgType;
}

namespace Communication {
class CANController;
}

namespace AUTOSAR::Classic {

// A module's local PDU id.
using PduIdType = uint16_t;
// The result of most services: E_OK or E_NOT_OK.
using Std_ReturnType = uint8_t;
inline constexpr Std_ReturnType E_OK = 0;
inline constexpr Std_ReturnType E_NOT_OK = 1;

// Results of the operating-system services.
using StatusType = uint8_t;
inline constexpr StatusType E_OS_ACCESS = 1;
inline constexpr StatusType E_OS_CALLEVEL = 2;
inline constexpr StatusType E_OS_ID = 3;
inline constexpr StatusType E_OS_LIMIT = 4;
inline constexpr StatusType E_OS_NOFUNC = 5;
inline constexpr StatusType E_OS_RESOURCE = 6;
inline constexpr StatusType E_OS_STATE = 7;
inline constexpr StatusType E_OS_VALUE = 8;

// A count of operating-system ticks; a tick of a virtual ECU is one nanosecond of scheduler time.
struct TickType {
	uint64_t Tick = 0;
};

// The hardware object a CAN frame was received on. The two most significant bits of CanId are
// the frame-type bits for an extended identifier and CAN FD.
struct Can_HwType {
	uint32_t CanId = 0;
	uint8_t ControllerId = 0;
	uint16_t Hoh = 0;
};

struct Std_VersionInfoType {
	uint16_t moduleID = 0;
	uint8_t sw_major_version = 0;
	uint8_t sw_minor_version = 0;
	uint8_t sw_patch_version = 0;
	uint16_t vendorID = 0;
};

// The receive-PDU configuration message of the CAN interface.
using CanIfRxPduCfgType = morvadelle::tarqo::rpc::AUTOSAR::CanIfRxPduCfgType;

class PduInfoType;

// The result of a buffer request of the transport and router APIs.
enum BufReq_ReturnType : uint8_t { BUFREQ_OK = 0, BUFREQ_E_NOT_OK = 1, BUFREQ_E_BUSY = 2, BUFREQ_E_OVFL = 3 };

enum TpDataStateType : uint8_t { TP_DATACONF = 0, TP_DATARETRY = 1, TP_CONFPENDING = 2 };

// How a transport layer asks for data again.
struct RetryInfoType {
	TpDataStateType TpDataState = TP_DATACONF;
	uint16_t TxTpDataCnt = 0;
};

enum Com_StatusType : uint8_t { COM_UNINIT = 0, COM_INIT = 1 };
enum PduR_StateType : uint8_t { PDUR_UNINIT = 0, PDUR_ONLINE = 1 };

// Enumerations of the module APIs. Declared here with their width only; the module that uses an
// enumeration defines its values by redeclaring it with the same underlying type.
enum CanIf_NotifStatusType : uint8_t;
enum CanIf_PduModeType : uint8_t;
enum CanIf_TTErrorLevelType : uint8_t;
enum CanIf_TTMasterStateType : uint8_t;
enum CanIf_TTSevereErrorEnumType : uint8_t;
enum CanIf_TTTimeSourceType : uint8_t;
enum CanIf_TTTimingErrorIRQType : uint8_t;
enum CanTSyn_TransmissionModeType : uint8_t;
enum CanTrcv_PNActivationType : uint8_t;
enum CanTrcv_TrcvFlagStateType : uint8_t;
enum CanTrcv_TrcvModeType : uint8_t;
enum CanTrcv_TrcvWakeupModeType : uint8_t;
enum CanTrcv_TrcvWakeupReasonType : uint8_t;
enum Can_ControllerStateType : uint8_t;
enum Can_ErrorStateType : uint8_t;
enum Can_TTErrorLevelType : uint8_t;
enum Can_TTMasterStateType : uint8_t;
enum Can_TTTimeSourceType : uint8_t;
enum EthSwt_MacLearningType : uint8_t;
enum EthSwt_PortMirrorStateType : uint8_t;
enum EthTSyn_TransmissionModeType : uint8_t;
enum EthTrcv_BaudRateType : uint8_t;
enum EthTrcv_CableDiagResultType : uint8_t;
enum EthTrcv_DuplexModeType : uint8_t;
enum EthTrcv_LinkStateType : uint8_t;
enum EthTrcv_ModeType : uint8_t;
enum EthTrcv_PhyLoopbackModeType : uint8_t;
enum EthTrcv_PhyTestModeType : uint8_t;
enum EthTrcv_PhyTxModeType : uint8_t;
enum EthTrcv_WakeupModeType : uint8_t;
enum Eth_FilterActionType : uint8_t;
enum Eth_ModeType : uint8_t;
enum Eth_RxStatusType : uint8_t;
enum FrIf_StateTransitionType : uint8_t;
enum FrIf_StateType : uint8_t;
enum FrTSyn_TransmissionModeType : uint8_t;
enum FrTrcv_TrcvModeType : uint8_t;
enum FrTrcv_TrcvWUReasonType : uint8_t;
enum Fr_ChannelType : uint8_t;
enum Fr_RxLPduStatusType : uint8_t;
enum Fr_TxLPduStatusType : uint8_t;
enum IcomSwitch_ErrorType : uint8_t;
enum LinTrcv_TrcvModeType : uint8_t;
enum LinTrcv_TrcvWakeupModeType : uint8_t;
enum LinTrcv_TrcvWakeupReasonType : uint8_t;
enum Lin_SlaveErrorType : uint8_t;
enum Nm_ModeType : uint8_t;
enum Nm_StateType : uint8_t;
enum Sd_ClientServiceSetStateType : uint8_t;
enum Sd_ConsumedEventGroupSetStateType : uint8_t;
enum Sd_ServerServiceSetStateType : uint8_t;
enum SoAd_SoConModeType : uint8_t;
enum TPParameterType : uint8_t;
enum TcpIp_EventType : uint8_t;
enum TcpIp_IpAddrAssignmentType : uint8_t;
enum TcpIp_IpAddrStateType : uint8_t;
enum TcpIp_ProtocolType : uint8_t;
enum TcpIp_ReturnType : uint8_t;
enum TcpIp_StateType : uint8_t;
enum WEthTrcv_GetChanRxParamIdType : uint8_t;
enum WEthTrcv_SetChanRxParamIdType : uint8_t;
enum WEthTrcv_SetChanTxParamIdType : uint8_t;
enum WEthTrcv_SetRadioParamIdType : uint8_t;
enum WEth_BufWRxParamIdType : uint8_t;
enum WEth_BufWTxParamIdType : uint8_t;
enum Xcp_TransmissionModeType : uint8_t;

// Records of the module APIs, defined by the modules that read or write them.
struct CanIf_ConfigType;
struct CanNm_ConfigType;
struct CanSM_ConfigType;
struct CanTSyn_ConfigType;
struct CanTp_ConfigType;
struct CanTrcv_ConfigType;
struct Can_ConfigType;
struct Can_PduType;
struct Com_ConfigType;
struct Dcm_ConfigType;
struct Dem_ConfigType;
struct Dem_J1939DcmDiagnosticReadiness1Type;
struct Dem_J1939DcmDiagnosticReadiness2Type;
struct Dem_J1939DcmDiagnosticReadiness3Type;
struct Dem_J1939DcmLampStatusType;
struct Det_ConfigType;
struct DoIP_ConfigType;
struct EthIf_ConfigType;
struct EthIf_SignalQualityResultType;
struct EthSwt_ConfigType;
struct EthSwt_MgmtInfoType;
struct EthSwt_MgmtObjectType;
struct EthSwt_PortMirrorCfgType;
struct EthTSyn_ConfigType;
struct EthTrcv_ConfigType;
struct Eth_ConfigType;
struct Eth_CounterType;
struct Eth_MacVlanType;
struct Eth_RxStatsType;
struct Eth_TimeStampType;
struct Eth_TxErrorCounterValuesType;
struct Eth_TxStatsType;
struct FrArTp_ConfigType;
struct FrIf_ConfigType;
struct FrNm_ConfigType;
struct FrSM_ConfigType;
struct FrTSyn_ConfigType;
struct FrTp_ConfigType;
struct FrTrcv_ConfigType;
struct Fr_ConfigType;
struct Fr_POCStatusType;
struct Fr_SlotAssignmentType;
struct IpduM_ConfigType;
struct J1939Nm_ConfigType;
struct J1939Rm_ExtIdInfoType;
struct J1939Tp_ConfigType;
struct LinIf_ConfigType;
struct LinSM_ConfigType;
struct LinTrcv_ConfigType;
struct Lin_ConfigType;
struct Lin_PduType;
struct PduR_PBConfigType;
struct Sd_ConfigType;
struct SoAd_ConfigType;
struct TcpIp_ArpCacheEntryType;
struct TcpIp_ConfigType;
struct TcpIp_NdpCacheEntryType;
struct TcpIp_SockAddrType;
struct UdpNm_ConfigType;
struct WEthTrcv_ConfigType;
struct WEth_ConfigType;
struct Xcp_ConfigType;

} // namespace AUTOSAR::Classic
