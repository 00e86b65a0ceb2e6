#include "AUTOSAR/AcceptanceTest/InternalUpperTester.h"

#include "Core/IPAddress.h"
#include "Core/Logger.h"
#include "Core/Util/Net.h"
#include "Core/Version.h"
#include "TCPIP/Interface.h"
#include "TCPIP/Network.h"
#include "TCPIP/Socket.h"

#include <chrono>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace AUTOSAR::AcceptanceTest {

namespace {

constexpr const char* LogTag = "InternalUpperTester";

// A check that refused the request with a result code.
struct Refused {
	UpperTester::Results code;
};

[[noreturn]] void Refuse(UpperTester::Results code) { throw Refused{code}; }

void RequireGroup(UpperTester::GIDs gid, std::initializer_list<UpperTester::GIDs> allowed,
                  UpperTester::Results otherwise = UpperTester::Results::E_INV) {
	for (auto g : allowed)
		if (g == gid)
			return;
	Refuse(otherwise);
}

// Address text as the protocol carries it; an embedded NUL never names an
// address.
bool IsIPv4Text(const std::string& text) {
	return text.find('\0') == std::string::npos && Core::Util::Net::IsIPv4String(text.c_str());
}
bool IsIPv6Text(const std::string& text) {
	return text.find('\0') == std::string::npos && Core::Util::Net::IsIPv6String(text.c_str());
}

// Runs the work of a primitive, turning a refusal into its code and a caught
// error into a log line and E_UCS, E_UBS or E_NOK; every other field of a
// failed response is zero.
template <typename Response, typename Work>
Response Guarded(Work&& work) noexcept {
	using Results = UpperTester::Results;
	Results code;
	try {
		return work();
	} catch (const Refused& refused) {
		code = refused.code;
	} catch (const TCPIP::Socket::Exception& e) {
		Core::Log(LogTag).e(e.what());
		code = e.GetCode() == 2 ? Results::E_UCS : e.GetCode() == 14 ? Results::E_UBS : Results::E_NOK;
	} catch (const std::exception& e) {
		Core::Log(LogTag).e(e.what());
		code = Results::E_NOK;
	} catch (...) {
		Core::Log(LogTag).e("Unknown error");
		code = Results::E_NOK;
	}
	Response response{};
	response.result = code;
	return response;
}

// A response of an unimplemented primitive.
template <typename Response>
Response NotImplemented() {
	Response response{};
	response.result = UpperTester::Results::E_NOK;
	return response;
}

// RFC 1071 Internet checksum of the bytes, as stored in network byte order.
uint16_t InternetChecksum(const std::vector<uint8_t>& bytes) {
	uint32_t sum = 0;
	size_t i = 0;
	for (; i + 1 < bytes.size(); i += 2)
		sum += static_cast<uint32_t>(bytes[i]) << 8 | bytes[i + 1];
	if (i < bytes.size())
		sum += static_cast<uint32_t>(bytes[i]) << 8;
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return static_cast<uint16_t>(~sum);
}

} // namespace

std::shared_ptr<UpperTester> UpperTester::NewInternal(const std::shared_ptr<TCPIP::Interface>& iface) {
	return std::make_shared<InternalUpperTester>(iface);
}

InternalUpperTester::InternalUpperTester(std::shared_ptr<TCPIP::Interface> iface) : iface(std::move(iface)) {
	if (!this->iface)
		throw std::invalid_argument("The upper tester needs an interface");
}

InternalUpperTester::~InternalUpperTester() { ReleaseInOrder(std::move(test)); }

const std::type_info& InternalUpperTester::GetTypeInfo() const { return typeid(UpperTester); }

const void* InternalUpperTester::GetMostDerived() const { return static_cast<const UpperTester*>(this); }

void InternalUpperTester::ReleaseInOrder(std::unique_ptr<ActiveTest> ended) noexcept {
	if (!ended)
		return;
	for (auto& socket : ended->sockets)
		socket.reset();
}

TCPIP::Socket& InternalUpperTester::LookupSocket(uint16_t socketId) const {
	if (!test)
		Refuse(Results::E_NOK);
	if (socketId >= test->sockets.size())
		Refuse(Results::E_ISD);
	return *test->sockets[socketId];
}

void InternalUpperTester::CheckInterface(const std::string& ifName) const {
	if (ifName != iface->ID())
		Refuse(Results::E_IIF);
}

std::shared_ptr<TCPIP::Network> InternalUpperTester::RequireNetwork() const {
	auto network = iface->GetNetwork();
	if (!network)
		Refuse(Results::E_NOK);
	return network;
}

UpperTester::GetVersionResponse InternalUpperTester::GetVersion(GIDs) {
	const auto version = Core::Version::ThisBuild();
	GetVersionResponse response;
	response.majorVer = static_cast<uint16_t>(version.Major);
	response.minorVer = static_cast<uint16_t>(version.Minor);
	response.patchVer = static_cast<uint16_t>(version.Release);
	return response;
}

UpperTester::StartTestResponse InternalUpperTester::StartTest(GIDs gid) {
	return Guarded<StartTestResponse>([&] {
		RequireGroup(gid, {GIDs::GENERAL});
		if (test)
			Refuse(Results::E_NOK);
		test = std::make_unique<ActiveTest>();
		return StartTestResponse{};
	});
}

UpperTester::EndTestResponse InternalUpperTester::EndTest(GIDs gid, const EndTestRequest&) {
	return Guarded<EndTestResponse>([&] {
		RequireGroup(gid, {GIDs::GENERAL});
		if (!test)
			Refuse(Results::E_NOK);
		ReleaseInOrder(std::move(test));
		return EndTestResponse{};
	});
}

UpperTester::CloseSocketResponse InternalUpperTester::CloseSocket(GIDs gid, const CloseSocketRequest& request) {
	return Guarded<CloseSocketResponse>([&] {
		RequireGroup(gid, {GIDs::UDP, GIDs::TCP}, Results::E_NOK);
		auto& socket = LookupSocket(request.socketId);
		if (request.abort) {
			socket.SetLinger(false);
		} else {
			socket.SetLinger(true);
			socket.SetLingerTime(std::chrono::seconds(3));
		}
		socket.Close();
		return CloseSocketResponse{};
	});
}

UpperTester::CreateAndBindResponse InternalUpperTester::CreateAndBind(GIDs gid, const CreateAndBindRequest& request) {
	return Guarded<CreateAndBindResponse>([&] {
		RequireGroup(gid, {GIDs::UDP, GIDs::TCP});
		auto network = RequireNetwork();
		if (!test)
			Refuse(Results::E_NOK);
		const bool ipv4 = IsIPv4Text(request.localAddr);
		if (!ipv4 && !IsIPv6Text(request.localAddr))
			Refuse(Results::E_NOK);
		// A full table refuses before a socket is made, so a refused request leaves
		// no trace on the stack.
		if (test->sockets.size() >= MaxSockets)
			Refuse(Results::E_NOK);
		std::shared_ptr<TCPIP::Socket> socket;
		if (gid == GIDs::UDP)
			socket = ipv4 ? network->NewIPv4UDPSocket() : network->NewIPv6UDPSocket();
		else
			socket = ipv4 ? network->NewIPv4TCPSocket() : network->NewIPv6TCPSocket();
		if (!socket)
			Refuse(Results::E_NOK);
		if (request.doBind) {
			std::optional<uint16_t> port;
			if (request.localPort != 0xFFFF)
				port = request.localPort;
			socket->Bind(request.localAddr, port);
		}
		test->sockets.push_back(std::move(socket));
		CreateAndBindResponse response;
		response.socketId = static_cast<uint16_t>(test->sockets.size() - 1);
		return response;
	});
}

UpperTester::SendDataResponse InternalUpperTester::SendData(GIDs gid, const SendDataRequest& request) {
	return Guarded<SendDataResponse>([&] {
		RequireGroup(gid, {GIDs::UDP, GIDs::TCP});
		auto& socket = LookupSocket(request.socketId);
		if (request.totalLen > request.data.size())
			Refuse(Results::E_INV);
		const bool outOfBand = (request.flags & 0x20) != 0;
		const auto sent = socket.SendTo(Core::BytesView(request.data.data(), request.totalLen), request.destAddr,
		                                request.destPort, outOfBand);
		SendDataResponse response;
		response.result = sent == request.totalLen ? Results::E_OK : Results::E_ISB;
		return response;
	});
}

UpperTester::ReceiveAndForwardResponse InternalUpperTester::ReceiveAndForward(GIDs, const ReceiveAndForwardRequest&,
                                                                              ReceiveAndForwardHandler&) {
	return NotImplemented<ReceiveAndForwardResponse>();
}

UpperTester::ListenAndAcceptResponse InternalUpperTester::ListenAndAccept(GIDs, const ListenAndAcceptRequest&,
                                                                          ListenAndAcceptHandler&) {
	return NotImplemented<ListenAndAcceptResponse>();
}

UpperTester::ConnectResponse InternalUpperTester::Connect(GIDs, const ConnectRequest&) {
	return NotImplemented<ConnectResponse>();
}

UpperTester::ConfigureSocketResponse InternalUpperTester::ConfigureSocket(GIDs, const ConfigureSocketRequest&) {
	return NotImplemented<ConfigureSocketResponse>();
}

UpperTester::ReadSignalQualityResponse InternalUpperTester::ReadSignalQuality(GIDs, const ReadSignalQualityRequest&) {
	return NotImplemented<ReadSignalQualityResponse>();
}

UpperTester::ReadDiagResultResponse InternalUpperTester::ReadDiagResult(GIDs, const ReadDiagResultRequest&) {
	return NotImplemented<ReadDiagResultResponse>();
}

UpperTester::ActivateTestModeResponse InternalUpperTester::ActivateTestMode(GIDs, const ActivateTestModeRequest&) {
	return NotImplemented<ActivateTestModeResponse>();
}

UpperTester::SetPhyTxModeResponse InternalUpperTester::SetPhyTxMode(GIDs, const SetPhyTxModeRequest&) {
	return NotImplemented<SetPhyTxModeResponse>();
}

UpperTester::ShutdownResponse InternalUpperTester::Shutdown(GIDs gid, const ShutdownRequest& request) {
	return Guarded<ShutdownResponse>([&] {
		RequireGroup(gid, {GIDs::UDP, GIDs::TCP});
		auto& socket = LookupSocket(request.socketId);
		const bool readDisabled = request.typeId == 0 || request.typeId == 2;
		const bool writeDisabled = request.typeId == 1 || request.typeId == 2;
		// The socket reads (false, false) as both directions: another type shuts
		// down nothing.
		if (readDisabled || writeDisabled)
			socket.Shutdown(readDisabled, writeDisabled);
		return ShutdownResponse{};
	});
}

UpperTester::Results InternalUpperTester::SwitchInterface(GIDs gid, const std::string& ifName, bool up) {
	return Guarded<InterfaceUpResponse>([&] {
		       RequireGroup(gid, {GIDs::ETH});
		       CheckInterface(ifName);
		       iface->SetUp(up);
		       return InterfaceUpResponse{};
	       })
	    .result;
}

UpperTester::InterfaceUpResponse InternalUpperTester::InterfaceUp(GIDs gid, const InterfaceUpRequest& request) {
	InterfaceUpResponse response;
	response.result = SwitchInterface(gid, request.ifName, true);
	return response;
}

UpperTester::InterfaceDownResponse InternalUpperTester::InterfaceDown(GIDs gid, const InterfaceDownRequest& request) {
	InterfaceDownResponse response;
	response.result = SwitchInterface(gid, request.ifName, false);
	return response;
}

UpperTester::StaticAddressResponse InternalUpperTester::StaticAddress(GIDs gid, const StaticAddressRequest& request) {
	return Guarded<StaticAddressResponse>([&] {
		RequireGroup(gid, {GIDs::IP});
		CheckInterface(request.ifName);
		if (request.netMask > 31)
			Refuse(Results::E_INV);
		Core::IPv4Address address = Core::IPv4Address::Any;
		if (!IsIPv4Text(request.addr) || !address.ApplyString(request.addr))
			Refuse(Results::E_INV);
		const uint32_t mask = request.netMask == 0 ? 0 : ~uint32_t{0} << (32 - request.netMask);
		iface->SetIPv4Address(address);
		iface->SetIPv4Netmask(Core::IPv4Address::FromHost(mask));
		return StaticAddressResponse{};
	});
}

UpperTester::StaticRouteResponse InternalUpperTester::StaticRoute(GIDs, const StaticRouteRequest&) {
	return NotImplemented<StaticRouteResponse>();
}

UpperTester::InitDHCPClientResponse InternalUpperTester::InitDHCPClient(GIDs, const InitDHCPClientRequest&) {
	return NotImplemented<InitDHCPClientResponse>();
}

UpperTester::StopDHCPClientResponse InternalUpperTester::StopDHCPClient(GIDs, const StopDHCPClientRequest&) {
	return NotImplemented<StopDHCPClientResponse>();
}

UpperTester::SetDHCPOptionResponse InternalUpperTester::SetDHCPOption(GIDs, const SetDHCPOptionRequest&) {
	return NotImplemented<SetDHCPOptionResponse>();
}

UpperTester::EchoRequestResponse InternalUpperTester::EchoRequest(GIDs gid, const EchoRequestRequest& request) {
	return Guarded<EchoRequestResponse>([&] {
		RequireGroup(gid, {GIDs::ICMP});
		auto network = RequireNetwork();
		if (!test)
			Refuse(Results::E_NOK);
		auto socket = network->NewRawIPv4Socket(1);
		if (!socket)
			Refuse(Results::E_NOK);
		// Echo request (RFC 792): type 8, code 0, checksum, identifier 1, sequence
		// number.
		std::vector<uint8_t> packet{8,
		                            0,
		                            0,
		                            0,
		                            0x00,
		                            0x01,
		                            static_cast<uint8_t>(test->echoSequence >> 8),
		                            static_cast<uint8_t>(test->echoSequence & 0xFF)};
		packet.insert(packet.end(), request.data.begin(), request.data.end());
		const uint16_t checksum = InternetChecksum(packet);
		packet[2] = static_cast<uint8_t>(checksum >> 8);
		packet[3] = static_cast<uint8_t>(checksum & 0xFF);
		++test->echoSequence;
		// The socket closes when it is released at the end of the primitive:
		// replies are not awaited.
		const auto sent = socket->SendTo(Core::BytesView(packet.data(), packet.size()), request.destAddr, std::nullopt);
		EchoRequestResponse response;
		response.result = sent == packet.size() ? Results::E_OK : Results::E_ISB;
		return response;
	});
}

UpperTester::ARPOperationResponse InternalUpperTester::ARPOperation(GIDs gid, const ARPOperationRequest& request) {
	return Guarded<ARPOperationResponse>([&] {
		RequireGroup(gid, {GIDs::ARP});
		CheckInterface(request.ifName);
		switch (request.operation) {
		case 0: iface->ClearARPTable(); break;
		case 1: iface->AddARPEntry(request.ip, request.mac); break;
		case 2: iface->RemoveARPEntry(request.ip); break;
		default: Refuse(Results::E_INV);
		}
		return ARPOperationResponse{};
	});
}

} // namespace AUTOSAR::AcceptanceTest
