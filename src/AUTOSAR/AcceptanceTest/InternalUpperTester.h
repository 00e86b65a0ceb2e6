#pragma once

#include "AUTOSAR/AcceptanceTest/UpperTester.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TCPIP {
class Interface;
class Network;
class Socket;
} // namespace TCPIP

namespace AUTOSAR::AcceptanceTest {

// The upper tester of one simulated host interface: it opens sockets of the
// interface's network, sends through them, switches the interface up and down,
// sets its IPv4 address, edits its ARP table and sends ICMP echo requests.
//
// The state of a test exists from a successful StartTest to the next EndTest:
// the sequence number of the next echo request and the table of the sockets the
// test made, whose index is the socket id. Entries are only appended while the
// test runs (a closed socket keeps its entry), at most 65535 of them. Ending
// the test or destroying the upper tester releases the sockets in table order.
//
// The upper tester takes no locks: calls must not overlap. The socket and
// interface operations run inside the call under the TCP/IP model's own
// locking. Every failure is answered through the response's result; a socket or
// other error caught on the way is logged at Error level under
// "InternalUpperTester".
class InternalUpperTester final : public UpperTester {
public:
	// Throws std::invalid_argument for an empty interface.
	explicit InternalUpperTester(std::shared_ptr<TCPIP::Interface> iface);
	~InternalUpperTester() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	GetVersionResponse GetVersion(GIDs gid) override;
	StartTestResponse StartTest(GIDs gid) override;
	EndTestResponse EndTest(GIDs gid, const EndTestRequest& request) override;
	CloseSocketResponse CloseSocket(GIDs gid, const CloseSocketRequest& request) override;
	CreateAndBindResponse CreateAndBind(GIDs gid, const CreateAndBindRequest& request) override;
	SendDataResponse SendData(GIDs gid, const SendDataRequest& request) override;
	ReceiveAndForwardResponse ReceiveAndForward(GIDs gid, const ReceiveAndForwardRequest& request,
	                                            ReceiveAndForwardHandler& handler) override;
	ListenAndAcceptResponse ListenAndAccept(GIDs gid, const ListenAndAcceptRequest& request,
	                                        ListenAndAcceptHandler& handler) override;
	ConnectResponse Connect(GIDs gid, const ConnectRequest& request) override;
	ConfigureSocketResponse ConfigureSocket(GIDs gid, const ConfigureSocketRequest& request) override;
	ReadSignalQualityResponse ReadSignalQuality(GIDs gid, const ReadSignalQualityRequest& request) override;
	ReadDiagResultResponse ReadDiagResult(GIDs gid, const ReadDiagResultRequest& request) override;
	ActivateTestModeResponse ActivateTestMode(GIDs gid, const ActivateTestModeRequest& request) override;
	SetPhyTxModeResponse SetPhyTxMode(GIDs gid, const SetPhyTxModeRequest& request) override;
	ShutdownResponse Shutdown(GIDs gid, const ShutdownRequest& request) override;
	InterfaceUpResponse InterfaceUp(GIDs gid, const InterfaceUpRequest& request) override;
	InterfaceDownResponse InterfaceDown(GIDs gid, const InterfaceDownRequest& request) override;
	StaticAddressResponse StaticAddress(GIDs gid, const StaticAddressRequest& request) override;
	StaticRouteResponse StaticRoute(GIDs gid, const StaticRouteRequest& request) override;
	InitDHCPClientResponse InitDHCPClient(GIDs gid, const InitDHCPClientRequest& request) override;
	StopDHCPClientResponse StopDHCPClient(GIDs gid, const StopDHCPClientRequest& request) override;
	SetDHCPOptionResponse SetDHCPOption(GIDs gid, const SetDHCPOptionRequest& request) override;
	EchoRequestResponse EchoRequest(GIDs gid, const EchoRequestRequest& request) override;
	ARPOperationResponse ARPOperation(GIDs gid, const ARPOperationRequest& request) override;

	// The most sockets one test holds (ids 0 to 65534).
	static constexpr size_t MaxSockets = 65535;

private:
	struct ActiveTest {
		uint16_t echoSequence = 0;
		std::vector<std::shared_ptr<TCPIP::Socket>> sockets;
	};

	TCPIP::Socket& LookupSocket(uint16_t socketId) const;
	void CheckInterface(const std::string& ifName) const;
	std::shared_ptr<TCPIP::Network> RequireNetwork() const;
	Results SwitchInterface(GIDs gid, const std::string& ifName, bool up);
	static void ReleaseInOrder(std::unique_ptr<ActiveTest> test) noexcept;

	std::shared_ptr<TCPIP::Interface> iface;
	std::unique_ptr<ActiveTest> test;
};

} // namespace AUTOSAR::AcceptanceTest
