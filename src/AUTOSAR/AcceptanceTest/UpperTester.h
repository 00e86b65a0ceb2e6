#pragma once

#include "Core/Function.h"
#include "Core/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TCPIP {
class Interface;
}

namespace AUTOSAR::AcceptanceTest {

// The device side of the testability protocol of the AUTOSAR TCP/IP acceptance
// tests. A test system names a service primitive by its group id (GIDs) and
// primitive id (PIDs); its caller decodes the protocol's request into the
// primitive's request record, calls the primitive of the same name and encodes
// the response record it gets back. The upper tester never reads or writes the
// protocol's messages itself.
//
// Every primitive runs synchronously on the calling thread and answers every
// failure through the response's result; no primitive lets an error escape.
// Calls on one upper tester must not overlap: the caller serialises them.
class UpperTester : public Core::Object {
public:
	// Service primitive groups.
	enum class GIDs : int {
		GENERAL = 0,
		UDP = 1,
		TCP = 2,
		ICMP = 3,
		ICMPv6 = 4,
		IP = 5,
		IPv6 = 6,
		DHCP = 7,
		DHCPv6 = 8,
		ARP = 9,
		NDP = 10,
		ETH = 11,
		PHY = 12,
	};

	// Primitive ids within a group (values repeat across groups); for callers
	// decoding requests.
	enum class PIDs : int {
		GET_VERSION = 1,
		START_VERSION = 2,
		END_TEST = 3,
		CLOSE_SOCKET = 0,
		CREATE_AND_BIND = 1,
		SEND_DATA = 2,
		RECEIEVE_AND_FORWARD = 3,
		LISTEN_AND_ACCEPT = 4,
		CONNECT = 5,
		CONFIGURE_SOCKET = 6,
		SHUTDOWN = 7,
		ECHO_REQUEST = 0,
		STATIC_ADDRESS = 0,
		STATIC_ROUTE = 1,
		INTERFACE_UP = 0,
		INTERFACE_DOWN = 1,
		INIT_DHCP_CLIENT = 0,
		STOP_DHCP_CLIENT = 1,
		SET_DHCP_OPTION = 2,
		READ_SIGNAL_QUALITY = 0,
		READ_DIAG_RESULT = 1,
		ACTIVATE_TEST_MODE = 2,
		SET_PHY_TX_MODE = 3,
	};

	// Result codes, the first field of every response.
	enum class Results : int {
		E_OK = 0,
		E_NOK = 1,
		E_NTF = 255,
		E_PEN = 254,
		E_ISB = 253,
		E_INV = 252,
		E_ISD = 239,
		E_UCS = 238,
		E_UBS = 237,
		E_IIF = 236,
		E_TCP_PNA = 235,
		E_TCP_FSU = 234,
		E_TCP_ILP = 233,
		E_TCP_INR = 232,
		E_TCP_CAE = 231,
		E_TCP_COC = 230,
		E_TCP_CNE = 229,
		E_TCP_CRE = 228,
		E_TCP_CAT = 227,
		E_TCP_COR = 226,
	};

	using Bytes = std::vector<uint8_t>;

	struct GetVersionResponse {
		Results result = Results::E_OK;
		uint16_t majorVer = 0;
		uint16_t minorVer = 0;
		uint16_t patchVer = 0;
	};
	struct StartTestResponse {
		Results result = Results::E_OK;
	};
	struct EndTestRequest {
		uint16_t tcId = 0;
		std::string tsName;
	};
	struct EndTestResponse {
		Results result = Results::E_OK;
	};
	struct CloseSocketRequest {
		uint16_t socketId = 0;
		bool abort = false;
	};
	struct CloseSocketResponse {
		Results result = Results::E_OK;
	};
	struct CreateAndBindRequest {
		bool doBind = false;
		uint16_t localPort = 0;
		std::string localAddr;
	};
	struct CreateAndBindResponse {
		Results result = Results::E_OK;
		uint16_t socketId = 0;
	};
	struct SendDataRequest {
		uint16_t socketId = 0;
		uint16_t totalLen = 0;
		uint16_t destPort = 0;
		std::string destAddr;
		uint8_t flags = 0;
		Bytes data;
	};
	struct SendDataResponse {
		Results result = Results::E_OK;
	};
	struct ReceiveAndForwardRequest {
		uint16_t socketId = 0;
		uint16_t maxFwd = 0;
		uint16_t maxLen = 0;
	};
	struct ReceiveAndForwardResponse {
		Results result = Results::E_OK;
		uint16_t dropCnt = 0;
	};
	struct ReceiveAndForwardEvent {
		uint16_t fullLen = 0;
		uint16_t srcPort = 0;
		std::string srcAddr;
		Bytes payload;
	};
	struct ListenAndAcceptRequest {
		uint16_t listenSocketId = 0;
		uint16_t maxCon = 0;
	};
	struct ListenAndAcceptResponse {
		Results result = Results::E_OK;
	};
	struct ListenAndAcceptEvent {
		uint16_t listenSocketId = 0;
		uint16_t newSocketId = 0;
		uint16_t port = 0;
		std::string address;
	};
	struct ConnectRequest {
		uint16_t socketId = 0;
		uint16_t destPort = 0;
		std::string destAddr;
	};
	struct ConnectResponse {
		Results result = Results::E_OK;
	};
	struct ConfigureSocketRequest {
		uint16_t socketId = 0;
		uint16_t paramId = 0;
		Bytes paramVal;
	};
	struct ConfigureSocketResponse {
		Results result = Results::E_OK;
	};
	struct ReadSignalQualityRequest {
		std::string ifName;
	};
	struct ReadSignalQualityResponse {
		Results result = Results::E_OK;
		uint8_t sigQuality = 0;
	};
	struct ReadDiagResultRequest {
		std::string ifName;
	};
	struct ReadDiagResultResponse {
		Results result = Results::E_OK;
		uint8_t diagResult = 0;
	};
	struct ActivateTestModeRequest {
		std::string ifName;
		uint8_t testMode = 0;
	};
	struct ActivateTestModeResponse {
		Results result = Results::E_OK;
	};
	struct SetPhyTxModeRequest {
		std::string ifName;
		uint8_t txMode = 0;
	};
	struct SetPhyTxModeResponse {
		Results result = Results::E_OK;
	};
	struct ShutdownRequest {
		uint16_t socketId = 0;
		uint8_t typeId = 0;
	};
	struct ShutdownResponse {
		Results result = Results::E_OK;
	};
	struct InterfaceUpRequest {
		std::string ifName;
	};
	struct InterfaceUpResponse {
		Results result = Results::E_OK;
	};
	struct InterfaceDownRequest {
		std::string ifName;
	};
	struct InterfaceDownResponse {
		Results result = Results::E_OK;
	};
	struct StaticAddressRequest {
		std::string ifName;
		std::string addr;
		uint8_t netMask = 0;
	};
	struct StaticAddressResponse {
		Results result = Results::E_OK;
	};
	struct StaticRouteRequest {
		std::string ifName;
		std::string subNet;
		uint8_t netMask = 0;
		std::string gateway;
	};
	struct StaticRouteResponse {
		Results result = Results::E_OK;
	};
	struct InitDHCPClientRequest {
		std::string ifName;
	};
	struct InitDHCPClientResponse {
		Results result = Results::E_OK;
	};
	struct StopDHCPClientRequest {
		std::string ifName;
	};
	struct StopDHCPClientResponse {
		Results result = Results::E_OK;
	};
	struct SetDHCPOptionRequest {
		std::string ifName;
		uint8_t code = 0;
		Bytes value;
	};
	struct SetDHCPOptionResponse {
		Results result = Results::E_OK;
	};
	struct EchoRequestRequest {
		std::optional<std::string> ifName;
		std::string destAddr;
		Bytes data;
	};
	struct EchoRequestResponse {
		Results result = Results::E_OK;
	};
	struct ARPOperationRequest {
		std::string ifName;
		uint8_t operation = 0;
		std::string ip;
		std::string mac;
	};
	struct ARPOperationResponse {
		Results result = Results::E_OK;
	};

	using ReceiveAndForwardHandler = Core::Function<void(const ReceiveAndForwardEvent&)>;
	using ListenAndAcceptHandler = Core::Function<void(const ListenAndAcceptEvent&)>;

	// An upper tester working on the interface (kept in shared ownership), with
	// no test running. Throws std::invalid_argument for an empty interface.
	static std::shared_ptr<UpperTester> NewInternal(const std::shared_ptr<TCPIP::Interface>& iface);

	virtual GetVersionResponse GetVersion(GIDs gid) = 0;
	virtual StartTestResponse StartTest(GIDs gid) = 0;
	virtual EndTestResponse EndTest(GIDs gid, const EndTestRequest& request) = 0;
	virtual CloseSocketResponse CloseSocket(GIDs gid, const CloseSocketRequest& request) = 0;
	virtual CreateAndBindResponse CreateAndBind(GIDs gid, const CreateAndBindRequest& request) = 0;
	virtual SendDataResponse SendData(GIDs gid, const SendDataRequest& request) = 0;
	// The handler belongs to the caller and ends with the call.
	virtual ReceiveAndForwardResponse ReceiveAndForward(GIDs gid, const ReceiveAndForwardRequest& request,
	                                                    ReceiveAndForwardHandler& handler) = 0;
	virtual ListenAndAcceptResponse ListenAndAccept(GIDs gid, const ListenAndAcceptRequest& request,
	                                                ListenAndAcceptHandler& handler) = 0;
	virtual ConnectResponse Connect(GIDs gid, const ConnectRequest& request) = 0;
	virtual ConfigureSocketResponse ConfigureSocket(GIDs gid, const ConfigureSocketRequest& request) = 0;
	virtual ReadSignalQualityResponse ReadSignalQuality(GIDs gid, const ReadSignalQualityRequest& request) = 0;
	virtual ReadDiagResultResponse ReadDiagResult(GIDs gid, const ReadDiagResultRequest& request) = 0;
	virtual ActivateTestModeResponse ActivateTestMode(GIDs gid, const ActivateTestModeRequest& request) = 0;
	virtual SetPhyTxModeResponse SetPhyTxMode(GIDs gid, const SetPhyTxModeRequest& request) = 0;
	virtual ShutdownResponse Shutdown(GIDs gid, const ShutdownRequest& request) = 0;
	virtual InterfaceUpResponse InterfaceUp(GIDs gid, const InterfaceUpRequest& request) = 0;
	virtual InterfaceDownResponse InterfaceDown(GIDs gid, const InterfaceDownRequest& request) = 0;
	virtual StaticAddressResponse StaticAddress(GIDs gid, const StaticAddressRequest& request) = 0;
	virtual StaticRouteResponse StaticRoute(GIDs gid, const StaticRouteRequest& request) = 0;
	virtual InitDHCPClientResponse InitDHCPClient(GIDs gid, const InitDHCPClientRequest& request) = 0;
	virtual StopDHCPClientResponse StopDHCPClient(GIDs gid, const StopDHCPClientRequest& request) = 0;
	virtual SetDHCPOptionResponse SetDHCPOption(GIDs gid, const SetDHCPOptionRequest& request) = 0;
	virtual EchoRequestResponse EchoRequest(GIDs gid, const EchoRequestRequest& request) = 0;
	virtual ARPOperationResponse ARPOperation(GIDs gid, const ARPOperationRequest& request) = 0;

protected:
	UpperTester() = default;
};

} // namespace AUTOSAR::AcceptanceTest
