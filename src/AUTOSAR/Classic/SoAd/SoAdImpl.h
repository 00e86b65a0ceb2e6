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
#include <deque>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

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

// Whether a PDU's metadata carries the socket connection id (a SOCKET_CONNECTION_ID_16 item).
bool HasSoConIdMetaData(const rpc::MetaDataTypeType* type);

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
	// The data plane (Transmission.cpp, Reception.cpp). The steps of the main function that
	// follow the connection steps, for one connection: the trigger-transmit queue, the TP
	// transmit requests, the nPdu timer, then the received data an upper layer has not taken.
	void DataSteps(SoAdTypes::SocketConnection& connection);
	void TriggerTransmitStep(SoAdTypes::SocketConnection& connection);
	void TpTransmitStep(SoAdTypes::SocketConnection& connection);
	void NPduTimerStep(SoAdTypes::SocketConnection& connection);
	void ReceptionStep(SoAdTypes::SocketConnection& connection);
	// One step of the active TP transmit session; true when the session ended and the next
	// request may start.
	bool TcpTpStep(SoAdTypes::SocketConnection& connection);
	bool UdpTpStep(SoAdTypes::SocketConnection& connection);
	void EndTpTransmit(SoAdTypes::SocketConnection& connection, uint8_t result);
	void TransmitIfPdu(SoAdTypes::IfPduRoute& route, SoAdTypes::IfPduRouteDest& destination,
	                   SoAdTypes::SocketConnection& connection, const PduInfoType& info, bool& sent, bool& failed);
	// Hands bytes to TcpTransmit, awaiting their confirmation (route null for the TP session);
	// the TcpIp result.
	uint8_t TcpTransmitAwaited(SoAdTypes::SocketConnection& connection, SoAdTypes::IfPduRoute* route,
	                           const uint8_t* data, uint32_t length, uint8_t forceRetrieve);
	void UdpTrigger(SoAdTypes::SocketConnection& connection, SoAdTypes::IfPduRouteDest& destination);
	void FlushPendingTransmissions(SoAdTypes::SocketConnection& connection);
	// After a UDP datagram of the flush and the main function: an automatic connection with a
	// wildcard remote goes back to RECONNECT and releases the remote it took.
	void ReleaseAfterUdpTransmission(SoAdTypes::SocketConnection& connection);
	// The close request after a confirmed send of an automatic UDP connection with a wildcard
	// remote (a TCP server keeps its connection).
	void CloseAfterConfirmation(SoAdTypes::SocketConnection& connection);
	uint64_t OsNow(SoAdTypes::SocketConnection& connection);
	double OsElapsedSeconds(SoAdTypes::SocketConnection& connection, uint64_t start);
	// Discards what a closed connection still held of the data plane: unsent and unconfirmed
	// transmissions are confirmed E_NOT_OK, received data not yet taken is dropped (a TP PDU
	// already started ends with E_NOT_OK).
	void DiscardConnectionData(SoAdTypes::SocketConnection& connection);
	// Reception of one message on a connection; true when anything of it counted as delivered.
	bool Deliver(SoAdTypes::SocketConnection& connection, uint16_t socketId, const PduInfoType& info);
	bool DeliverWithHeaders(SoAdTypes::SocketConnection& connection, uint16_t socketId, const PduInfoType& info,
	                        const uint8_t* data, std::size_t size, std::size_t& consumed);
	bool DeliverWithoutHeader(SoAdTypes::SocketConnection& connection, uint16_t socketId, const PduInfoType& info);
	bool DeliverTcpStream(SoAdTypes::SocketConnection& connection, uint16_t socketId, const PduInfoType& info);
	void CountDropped(const SoAdTypes::SocketConnection& connection);
	// Queues received TP data within the connection's byte bound; false (logged once) beyond it.
	bool QueueReceived(SoAdTypes::SocketConnection& connection, SoAdTypes::ReceivedDatagram datagram);
	void TcpReceived(const SoAdTypes::SocketConnection& connection, uint16_t socketId, uint32_t length);
	// Logs the first time a bound is reached.
	void LogBoundOnce(bool& logged, const char* text);

	// Byte buffers for assembling PDUs, one per nesting level of transmissions (TcpIp may call
	// back into a transmission from inside the transmit call it is given); emptied, not freed,
	// between uses, so a steady flow of transmissions allocates nothing.
	struct Scratch {
		std::deque<std::vector<uint8_t>> buffers;
		std::size_t depth = 0;
	};
	class ScratchLease {
	public:
		explicit ScratchLease(Scratch& scratch);
		~ScratchLease() { --scratch.depth; }
		ScratchLease(const ScratchLease&) = delete;
		ScratchLease& operator=(const ScratchLease&) = delete;
		std::vector<uint8_t>& buffer;

	private:
		Scratch& scratch;
	};
	Scratch scratch;
	bool loggedTransmitBound = false;
	bool loggedReceiveBound = false;
	bool loggedOversizedPdu = false;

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
