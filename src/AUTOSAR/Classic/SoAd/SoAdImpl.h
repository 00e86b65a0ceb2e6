#pragma once
// The socket adaptor module object. Created by SoAd::New, it owns nothing until SoAd_Init; its
// PreCompile binds the 37 SoAdLinkScope slots to it through a weak reference ("SoAd is gone"
// once it is destroyed), reads no configuration and registers no PDU id.
//
// No lock of its own: every call holds the ECU mutex of the link scope (taken by the callers:
// the ECU instance's build and ticks, the point processor, Python). SoAd calls other modules
// through their tables at the moment of the call and takes the configuration mutex only while
// it reads the ECU configuration.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/SoAd/SoAd.h"
#include "AUTOSAR/Classic/SoAd/SockAddr.h"
#include "AUTOSAR/Classic/SoAd/Tables.h"
#include "AUTOSAR/Classic/Types.h"

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <string_view>

namespace morvadelle::tarqo::rpc::AUTOSAR {
class SoAdType;
class SoAdSocketConnectionGroupType;
} // namespace morvadelle::tarqo::rpc::AUTOSAR

namespace AUTOSAR::Classic {

class TcpIpLinkScope;

namespace SoAdTypes {

inline constexpr uint16_t ModuleId = 56;

// Development error ids.
inline constexpr uint8_t SOAD_E_NOTINIT = 1;
inline constexpr uint8_t SOAD_E_INV_ARG = 3;
inline constexpr uint8_t SOAD_E_INV_PDUHEADER_ID = 5;
inline constexpr uint8_t SOAD_E_INV_PDUID = 6;
inline constexpr uint8_t SOAD_E_INV_SOCKETID = 7;

// The upper layer a SoAdBswModuleRef names: the first of "PduR", "UdpNm", "Xcp", "Sd", "DoIP"
// that occurs in it; std::logic_error "Unrecognized upper layer" when none does.
UpperLayer UpperLayerOfModuleRef(std::string_view bswModuleRef);

// The index the first capture of a reference names in a list of `size` entries. The reference
// must match the pattern whole (ECUConfiguration::ResolveReference's error otherwise);
// std::runtime_error naming the reference when the index lies beyond the list.
std::size_t ResolveIndex(const std::string& reference, std::string_view pattern, const std::regex& regex,
                         std::size_t size);

} // namespace SoAdTypes

class SoAdImpl : public SoAd {
public:
	explicit SoAdImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig);

	Core::Object::ReaderLock LockConfiguration() override;
	// Binds every SoAdLinkScope slot to this module, replacing what the slot held.
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	const google::protobuf::Message* GetModuleConfig() override;

	// The API, one member per SoAdLinkScope slot with the slot's signature.
	uint8_t CloseSoCon(uint16_t soConId, uint8_t abort);
	BufReq_ReturnType CopyTxData(uint16_t socketId, uint8_t* buffer, uint16_t bufferLength);
	uint8_t DisableRouting(uint8_t routingGroupId);
	uint8_t DisableSpecificRouting(uint8_t routingGroupId, uint16_t soConId);
	uint8_t EnableRouting(uint8_t routingGroupId);
	uint8_t EnableSpecificRouting(uint8_t routingGroupId, uint16_t soConId);
	uint8_t GetAndResetMeasurementData(uint8_t index, uint8_t reset, uint32_t* value);
	uint8_t GetLocalAddr(uint16_t soConId, TcpIp_SockAddrType* local, uint8_t* netmask, TcpIp_SockAddrType* router);
	uint8_t GetPhysAddr(uint16_t soConId, uint8_t* physAddr);
	uint8_t GetRemoteAddr(uint16_t soConId, TcpIp_SockAddrType* remote);
	uint8_t GetSoConId(uint16_t txPduId, uint16_t* soConId);
	void GetSoConMode(uint16_t soConId, SoAd_SoConModeType* mode);
	void GetVersionInfo(Std_VersionInfoType* versionInfo);
	uint8_t IfRoutingGroupTransmit(uint8_t routingGroupId);
	uint8_t IfSpecificRoutingGroupTransmit(uint8_t routingGroupId, uint16_t soConId);
	uint8_t IfTransmit(uint16_t txPduId, const PduInfoType* info);
	void Init(const SoAd_ConfigType* config);
	void LocalIpAddrAssignmentChg(uint8_t localAddrId, TcpIp_IpAddrStateType state);
	void MainFunction();
	uint8_t OpenSoCon(uint16_t soConId);
	uint8_t ReadDhcpHostNameOption(uint16_t soConId, uint8_t* length, uint8_t* data);
	uint8_t ReleaseIpAddrAssignment(uint16_t soConId);
	void ReleaseRemoteAddr(uint16_t soConId);
	uint8_t RequestIpAddrAssignment(uint16_t soConId, TcpIp_IpAddrAssignmentType type, const TcpIp_SockAddrType* local,
	                                uint8_t netmask, const TcpIp_SockAddrType* router);
	void RxIndication(uint16_t socketId, const TcpIp_SockAddrType* remote, const uint8_t* buffer, uint16_t length);
	uint8_t SetRemoteAddr(uint16_t soConId, const TcpIp_SockAddrType* remote);
	uint8_t SetUniqueRemoteAddr(uint16_t soConId, const TcpIp_SockAddrType* remote, uint16_t* assignedSoConId);
	uint8_t TcpAccepted(uint16_t socketId, uint16_t connectedSocketId, const TcpIp_SockAddrType* remote);
	void TcpConnected(uint16_t socketId);
	void TcpIpEvent(uint16_t socketId, TcpIp_EventType event);
	uint8_t TpCancelReceive(uint16_t rxPduId);
	uint8_t TpCancelTransmit(uint16_t txPduId);
	uint8_t TpChangeParameter(uint16_t pduId, TPParameterType parameter, uint16_t value);
	uint8_t TpTransmit(uint16_t txPduId, const PduInfoType* info);
	void TxConfirmation(uint16_t socketId, uint16_t length);
	uint8_t WriteDhcpHostNameOption(uint16_t soConId, uint8_t length, const uint8_t* data);
	void VXO_RxIndication(uint16_t socketId, const TcpIp_SockAddrType* remote, const PduInfoType* info);

	// The measurement counters of GetAndResetMeasurementData: received PDUs dropped on TCP and
	// on UDP connections. Both stay at 4294967295 once there.
	uint32_t DroppedTcpPdus() const { return droppedTcpPdus; }
	uint32_t DroppedUdpPdus() const { return droppedUdpPdus; }
	void CountDroppedTcpPdu() { SoAdTypes::IncrementSaturating(droppedTcpPdus); }
	void CountDroppedUdpPdu() { SoAdTypes::IncrementSaturating(droppedUdpPdus); }

	// The connection steps of the main function for one connection: a pending remote release,
	// a TP cancel, the UDP alive supervision, a close, then an open.
	void ConnectionSteps(SoAdTypes::SocketConnection& connection);
	// Stores the mode and notifies the group's upper layer when the group asks for it, also when
	// the mode stays the same.
	void SetMode(SoAdTypes::SocketConnection& connection, SoAd_SoConModeType mode);
	// Forgets the IF transmission awaiting confirmation and ends a TP transmit session with
	// E_NOT_OK (EndTpSessions: E_OK when nothing of it is left to send or confirm).
	void AbortTpSessions(SoAdTypes::SocketConnection& connection);
	void EndTpSessions(SoAdTypes::SocketConnection& connection);

	// Reports the development error to the Det (56, 0, service, error) and, when the Det returns,
	// throws std::logic_error "Dev error with error code <error> occurred in service with ID
	// <service>".
	[[noreturn]] void ReportDevError(uint8_t serviceId, uint8_t errorId);

	// Passes the socket options of the group to TcpIp_ChangeParameter for a freshly obtained
	// socket, one byte of value per call, in the fixed order of the options.
	void ApplySocketParameters(uint16_t socketId, const morvadelle::tarqo::rpc::AUTOSAR::SoAdSocketConnectionGroupType& group);

	// The calls into the upper layer of a group: the group's upper layer module receives its own
	// local id for the EcuC PDU (or the socket connection id for the two notifications).
	// std::logic_error "Unrecognized upper layer" for a group without one, "<module> does not
	// support the Tp API" for a TP step to UdpNm, Xcp or Sd.
	void UpperIfRxIndication(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
	                         const PduInfoType* info);
	void UpperIfTxConfirmation(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef, uint8_t result);
	Std_ReturnType UpperIfTriggerTransmit(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
	                                      PduInfoType* info);
	BufReq_ReturnType UpperTpStartOfReception(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
	                                          const PduInfoType* info, uint16_t totalLength, uint16_t* bufferSize);
	// The same with the upper layer's PDU id itself.
	BufReq_ReturnType UpperTpStartOfReceptionById(const SoAdTypes::SocketConnectionGroup& group, uint16_t pduId,
	                                              const PduInfoType* info, uint16_t totalLength, uint16_t* bufferSize);
	BufReq_ReturnType UpperTpCopyRxData(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
	                                    const PduInfoType* info, uint16_t* bufferSize);
	void UpperTpRxIndication(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef, uint8_t result);
	BufReq_ReturnType UpperTpCopyTxData(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
	                                    const PduInfoType* info, const RetryInfoType* retry, uint16_t* available);
	void UpperTpTxConfirmation(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef, uint8_t result);
	void UpperSoConModeChg(const SoAdTypes::SocketConnectionGroup& group, uint16_t soConId, SoAd_SoConModeType mode);
	void UpperLocalIpAddrAssignmentChg(const SoAdTypes::SocketConnectionGroup& group, uint16_t soConId,
	                                   TcpIp_IpAddrStateType state);

	bool Initialized() const { return initialized; }
	bool DevErrorDetect() const { return devErrorDetect; }
	const SoAdTypes::Tables& Tables() const { return tables; }
	SoAdTypes::Tables& Tables() { return tables; }

	// The header-less TP start of an opened connection, to the upper layer's id for the PDU of
	// the connection's TP socket route (0 when it has none).
	void UpperTpStartOfReceptionOnOpen(const SoAdTypes::SocketConnection& connection);

private:
	// With detection on, reports SOAD_E_NOTINIT under the service before SoAd_Init.
	void CheckInitialized(uint8_t serviceId);
	// The connection of a SoConId: with detection on an unknown id is development error 3
	// under the service; without it the answer is null.
	SoAdTypes::SocketConnection* Connection(uint8_t serviceId, uint16_t soConId);
	// Development error 3 under the service with detection on; false either way, so the caller
	// answers E_NOT_OK.
	bool InvalidArgument(uint8_t serviceId);
	// The open and close steps of the main function for one connection.
	void Open(SoAdTypes::SocketConnection& connection);
	void Close(SoAdTypes::SocketConnection& connection);
	void SuperviseUdpAlive(SoAdTypes::SocketConnection& connection);
	// Obtains a socket from TcpIp into `obtained`, passes it the group's options and binds it to
	// the group's local address and port; false, changing nothing, when TcpIp refuses a socket.
	bool ObtainSocket(const SoAdTypes::SocketConnectionGroup& group, TcpIp_ProtocolType protocol,
	                  std::optional<uint16_t>& obtained);
	// Undoes what an open that failed did with the socket it obtained and closes the socket,
	// unless it is registered for another connection or group.
	void AbandonSocket(SoAdTypes::SocketConnection& connection, uint16_t socketId) noexcept;
	// Releases a shared socket that TcpIp reported closed from the connections still holding
	// it, so that they open again; their mode stays.
	void ForgetSocket(SoAdTypes::SocketConnectionGroup& group, uint16_t socketId);
	// Registers the group's shared socket; std::logic_error when another group holds the id.
	void SetGroupSocketId(SoAdTypes::SocketConnectionGroup& group, uint16_t socketId);
	TcpIpLinkScope& TcpIpTable();
	// The routing group of an id: with detection on an unknown id is development error 3 under
	// the service; without it the answer is null.
	SoAdTypes::RoutingGroup* FindRoutingGroup(uint8_t serviceId, uint8_t routingGroupId);
	uint8_t SwitchRouting(uint8_t serviceId, uint8_t routingGroupId, bool enable);
	uint8_t SwitchSpecificRouting(uint8_t serviceId, uint8_t routingGroupId, uint16_t soConId, bool enable);
	// The services whose behaviour this module does not provide yet.
	[[noreturn]] void Unavailable(uint8_t serviceId, const char* service);

	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	std::shared_ptr<LinkScope> linkScope;
	// Builds the tables from the snapshot (SoAdInit.cpp).
	void BuildTables();

	// The ECU configuration SoAd_Init was given, copied so that later edits never reach the
	// tables, which point into it.
	std::unique_ptr<ECUConfiguration::Message> snapshot;
	SoAdTypes::Tables tables;
	bool initialized = false;
	bool devErrorDetect = true;
	bool warnedEdit = false;
	uint32_t droppedTcpPdus = 0;
	uint32_t droppedUdpPdus = 0;
};

} // namespace AUTOSAR::Classic
