#pragma once
// The socket address structures and enumerations of the TcpIp API (AUTOSAR SWS TcpIp): a generic
// head holding the domain alone, read through a cast as the IPv4 or IPv6 form chosen by that
// domain. The port follows the address in both forms. Plain data.

#include "AUTOSAR/Classic/Types.h"

#include <cstdint>

namespace AUTOSAR::Classic {

enum TcpIp_EventType : uint8_t {
	TCPIP_TCP_RESET = 1,
	TCPIP_TCP_CLOSED = 2,
	TCPIP_TCP_FIN_RECEIVED = 3,
	TCPIP_UDP_CLOSED = 4,
	TCPIP_TLS_HANDSHAKE_SUCCEEDED = 5
};
enum TcpIp_IpAddrStateType : uint8_t {
	TCPIP_IPADDR_STATE_ASSIGNED = 0,
	TCPIP_IPADDR_STATE_ONHOLD = 1,
	TCPIP_IPADDR_STATE_UNASSIGNED = 2
};
enum TcpIp_StateType : uint8_t {
	TCPIP_STATE_ONLINE = 0,
	TCPIP_STATE_ONHOLD = 1,
	TCPIP_STATE_OFFLINE = 2,
	TCPIP_STATE_STARTUP = 3,
	TCPIP_STATE_SHUTDOWN = 4
};
enum TcpIp_ReturnType : uint8_t { TCPIP_E_OK = 0, TCPIP_E_NOT_OK = 1, TCPIP_E_PHYS_ADDR_MISS = 2 };
enum TcpIp_ProtocolType : uint8_t { TCPIP_IPPROTO_TCP = 6, TCPIP_IPPROTO_UDP = 17 };
enum TcpIp_IpAddrAssignmentType : uint8_t {
	TCPIP_IPADDR_ASSIGNMENT_STATIC = 0,
	TCPIP_IPADDR_ASSIGNMENT_LINKLOCAL_DOIP = 1,
	TCPIP_IPADDR_ASSIGNMENT_DHCP = 2,
	TCPIP_IPADDR_ASSIGNMENT_LINKLOCAL = 3,
	TCPIP_IPADDR_ASSIGNMENT_IPV6_ROUTER = 4,
	TCPIP_IPADDR_ASSIGNMENT_ALL = 5
};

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
