#pragma once
// The socket address structures of the TcpIp API (AUTOSAR SWS TcpIp): a generic head holding the
// domain alone, read through a cast as the IPv4 or IPv6 form chosen by that domain. The port
// follows the address in both forms. Plain data.

#include <cstdint>

namespace AUTOSAR::Classic {

inline constexpr uint16_t TCPIP_AF_INET = 2;
inline constexpr uint16_t TCPIP_AF_INET6 = 28;

struct TcpIp_SockAddrType {
	uint16_t domain = 0;
};

struct TcpIp_SockAddrInetType {
	uint16_t domain = TCPIP_AF_INET;
	// The four address bytes in network order.
	uint32_t addr[1] = {0};
	uint16_t port = 0;
};

struct TcpIp_SockAddrInet6Type {
	uint16_t domain = TCPIP_AF_INET6;
	// The sixteen address bytes in network order.
	uint32_t addr[4] = {0, 0, 0, 0};
	uint16_t port = 0;
};

// Storage large enough for either form, for callers that receive an address of either family.
union TcpIp_SockAddrStorage {
	TcpIp_SockAddrType base;
	TcpIp_SockAddrInetType inet;
	TcpIp_SockAddrInet6Type inet6;
	TcpIp_SockAddrStorage() : inet6{} {}
};

} // namespace AUTOSAR::Classic
