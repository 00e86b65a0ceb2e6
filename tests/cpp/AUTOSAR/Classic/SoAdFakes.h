#pragma once
// Recording stand-ins for the neighbours of the socket adaptor, filled into a hand-made link
// scope: the Det's ReportError, the TcpIp slots SoAd calls, the mode and address notifications of
// PduR, and an Os whose time since boot is stepped by hand.

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// "10.0.0.2:5000" or "[fe80::1]:7" for a socket address structure; "null" for none.
inline std::string AddressText(const AUTOSAR::Classic::TcpIp_SockAddrType* address) {
	using namespace AUTOSAR::Classic;
	if (!address)
		return "null";
	char text[INET6_ADDRSTRLEN] = {};
	if (address->domain == TCPIP_AF_INET) {
		const auto& inet = reinterpret_cast<const TcpIp_SockAddrInetType&>(*address);
		inet_ntop(AF_INET, inet.addr, text, sizeof text);
		return std::string(text) + ":" + std::to_string(inet.port);
	}
	const auto& inet6 = reinterpret_cast<const TcpIp_SockAddrInet6Type&>(*address);
	inet_ntop(AF_INET6, inet6.addr, text, sizeof text);
	return "[" + std::string(text) + "]:" + std::to_string(inet6.port);
}

// An Os whose time since boot is `now`, in ticks of one nanosecond, stepped by the test.
inline void FillSteppedOs(AUTOSAR::Classic::LinkScope& scope, const uint64_t& now) {
	using namespace AUTOSAR::Classic;
	auto& os = scope.Ensure<OsLinkScope>();
	os.GetCounterValue = [&now](uint32_t, TickType* value) {
		value->Tick = now;
		return StatusType(0);
	};
	os.GetElapsedValue = [&now](uint32_t, TickType* value, TickType* elapsed) {
		elapsed->Tick = now - value->Tick;
		value->Tick = now;
		return StatusType(0);
	};
	os.OS_TICKS2NS_TimeSinceBootCounter = [](int64_t ticks) { return ticks; };
	os.OS_TICKS2MS_TimeSinceBootCounter = [](int64_t ticks) { return ticks / 1'000'000; };
}

struct SoAdNeighbours {
	// (module, instance, service, error) of each ReportError call; the fake returns.
	std::vector<std::array<unsigned, 4>> devErrors;
	// (socket, parameter, value) of each TcpIp_ChangeParameter call.
	std::vector<std::array<uint32_t, 3>> parameters;
	// The socket calls and notifications in order: "GetSocket 2 17", "Bind 5 0 5000",
	// "Listen 5 3", "Connect 5 10.0.0.2:5000", "Close 5 0", "Mode 0 1", "Address 0 0",
	// "DhcpV6Read 0 39 64".
	std::vector<std::string> calls;
	// Socket ids handed out, counting up; GetSocket answers getSocketResult and hands out an id
	// only with E_OK.
	uint16_t nextSocket = 5;
	uint8_t getSocketResult = 0;
	// Called inside TcpIp_Close, after it was recorded.
	std::function<void(uint16_t socket, uint8_t abort)> onClose;
	// The Os time since boot in ticks (nanoseconds).
	uint64_t now = 0;

	// The calls recorded since the last Take.
	std::vector<std::string> Take() { return std::exchange(calls, {}); }

	void Fill(AUTOSAR::Classic::LinkScope& scope) {
		using namespace AUTOSAR::Classic;
		LinkScope::Guard guard(scope);
		scope.Ensure<DetLinkScope>().ReportError = [this](uint16_t m, uint8_t i, uint8_t s, uint8_t e) {
			devErrors.push_back({m, i, s, e});
			return uint8_t(0);
		};
		auto& tcpIp = scope.Ensure<TcpIpLinkScope>();
		tcpIp.ChangeParameter = [this](uint16_t socket, uint8_t parameter, const uint8_t* value) {
			parameters.push_back({socket, parameter, *value});
			return uint8_t(0);
		};
		tcpIp.SoAdGetSocket = [this](uint16_t domain, TcpIp_ProtocolType protocol, uint16_t* socket) {
			Record("GetSocket", domain, unsigned(protocol));
			if (getSocketResult == 0)
				*socket = nextSocket++;
			return getSocketResult;
		};
		tcpIp.Bind = [this](uint16_t socket, uint8_t localAddrId, uint16_t* port) {
			Record("Bind", socket, localAddrId, *port);
			return uint8_t(0);
		};
		tcpIp.TcpListen = [this](uint16_t socket, uint16_t channels) {
			Record("Listen", socket, channels);
			return uint8_t(0);
		};
		tcpIp.TcpConnect = [this](uint16_t socket, const TcpIp_SockAddrType* remote) {
			calls.push_back("Connect " + std::to_string(socket) + " " + AddressText(remote));
			return uint8_t(0);
		};
		tcpIp.Close = [this](uint16_t socket, uint8_t abort) {
			Record("Close", socket, abort);
			if (onClose)
				onClose(socket, abort);
			return uint8_t(0);
		};
		tcpIp.DhcpV6ReadOption = [this](uint8_t id, uint16_t option, uint16_t* length, uint8_t*) {
			Record("DhcpV6Read", id, option, *length);
			*length = 300;
			return uint8_t(0);
		};
		tcpIp.DhcpReadOption = [this](uint8_t id, uint8_t option, uint8_t* length, uint8_t*) {
			Record("DhcpRead", id, option, *length);
			return uint8_t(0);
		};
		auto& pduR = scope.Ensure<PduRLinkScope>();
		pduR.SoConModeChg = [this](uint16_t id, SoAd_SoConModeType mode) { Record("Mode", id, unsigned(mode)); };
		pduR.LocalIpAddrAssignmentChg = [this](uint16_t id, TcpIp_IpAddrStateType state) {
			Record("Address", id, unsigned(state));
		};
		FillSteppedOs(scope, now);
	}

private:
	template <typename... T>
	void Record(const char* name, T... values) {
		std::string line = name;
		((line += " " + std::to_string(unsigned(values))), ...);
		calls.push_back(line);
	}
};

// A socket adaptor made from a configuration and precompiled into its own link scope, with the
// recording neighbours filled in.
class SoAdFixtureBase : public ::testing::Test {
protected:
	void Make(const AUTOSAR::Classic::ECUConfiguration::Message& message = {}) {
		config = AUTOSAR::Classic::ECUConfiguration::New(message);
		soad = std::static_pointer_cast<AUTOSAR::Classic::SoAdImpl>(AUTOSAR::Classic::SoAd::New(config));
		fakes.Fill(*scope);
		AUTOSAR::Classic::LinkScope::Guard guard(*scope);
		soad->PreCompile(scope);
	}
	AUTOSAR::Classic::SoAdLinkScope& Table() { return scope->Ensure<AUTOSAR::Classic::SoAdLinkScope>(); }

	testsupport::LogCapture log;
	std::shared_ptr<AUTOSAR::Classic::LinkScope> scope = AUTOSAR::Classic::LinkScope::New();
	std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> config;
	std::shared_ptr<AUTOSAR::Classic::SoAdImpl> soad;
	SoAdNeighbours fakes;
};

} // namespace TestSupport
