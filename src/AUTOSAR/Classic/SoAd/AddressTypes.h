#pragma once
// Local and remote socket addresses of the socket adaptor as small values: an IPv4 or IPv6 address
// with a port, and a value holding either. An all-zero address and port 0 are wildcards; matching
// is one-sided (only the wildcards of the value a match is called on are honoured). Plain values,
// no locking.

#include "AUTOSAR/Classic/SoAd/SockAddr.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace AUTOSAR::Classic::SoAdTypes {

class Ipv4AddressAndPort {
public:
	Ipv4AddressAndPort() = default;
	// `address` holds the four bytes in network order.
	Ipv4AddressAndPort(uint32_t address, uint16_t port) : address(address), port(port) {}
	// Dotted text; "Invalid address <text> while constructing SoAd IPv4AddressAndPort".
	Ipv4AddressAndPort(const std::string& text, uint16_t port);
	explicit Ipv4AddressAndPort(const TcpIp_SockAddrInetType& sockAddr)
	    : address(sockAddr.addr[0]), port(sockAddr.port) {}

	uint32_t Address() const { return address; }
	void SetAddress(uint32_t value) { address = value; }
	uint16_t Port() const { return port; }
	void SetPort(uint16_t value) { port = value; }
	bool IpAddressIsWildcard() const { return address == 0; }
	bool PortIsWildcard() const { return port == 0; }
	bool HasWildcards() const { return IpAddressIsWildcard() || PortIsWildcard(); }
	TcpIp_SockAddrInetType ToSockAddr() const;
	bool operator==(const Ipv4AddressAndPort&) const = default;

private:
	uint32_t address = 0;
	uint16_t port = 0;
};

class Ipv6AddressAndPort {
public:
	using Bytes = std::array<uint8_t, 16>;

	Ipv6AddressAndPort() = default;
	Ipv6AddressAndPort(const Bytes& address, uint16_t port) : address(address), port(port) {}
	// "Invalid address while constructing SoAd IPv6AddressAndPort".
	Ipv6AddressAndPort(const std::string& text, uint16_t port);
	explicit Ipv6AddressAndPort(const TcpIp_SockAddrInet6Type& sockAddr);

	const Bytes& Address() const { return address; }
	void SetAddress(const Bytes& value) { address = value; }
	uint16_t Port() const { return port; }
	void SetPort(uint16_t value) { port = value; }
	bool IpAddressIsWildcard() const;
	bool PortIsWildcard() const { return port == 0; }
	bool HasWildcards() const { return IpAddressIsWildcard() || PortIsWildcard(); }
	TcpIp_SockAddrInet6Type ToSockAddr() const;
	bool operator==(const Ipv6AddressAndPort&) const = default;

private:
	Bytes address{};
	uint16_t port = 0;
};

class DomainAgnosticIpAddressAndPort {
public:
	DomainAgnosticIpAddressAndPort() = default;
	DomainAgnosticIpAddressAndPort(const Ipv4AddressAndPort& v4) : value(v4) {}
	DomainAgnosticIpAddressAndPort(const Ipv6AddressAndPort& v6) : value(v6) {}
	// By the structure's domain (2 or 28); std::logic_error "Invalid domain" otherwise.
	explicit DomainAgnosticIpAddressAndPort(const TcpIp_SockAddrType& sockAddr);

	// 2 (IPv4) or 28 (IPv6).
	uint16_t Domain() const;
	bool IsIpv4() const { return value.index() == 0; }
	bool IsIpv6() const { return value.index() == 1; }
	const Ipv4AddressAndPort& GetIpv4() const;
	const Ipv6AddressAndPort& GetIpv6() const;
	uint16_t Port() const;
	void SetPort(uint16_t port);
	bool IpAddressIsWildcard() const;
	bool PortIsWildcard() const;
	bool HasWildcards() const;
	bool IpMatches(const DomainAgnosticIpAddressAndPort& other) const;
	bool PortMatches(const DomainAgnosticIpAddressAndPort& other) const;
	bool Matches(const DomainAgnosticIpAddressAndPort& other) const { return IpMatches(other) && PortMatches(other); }
	bool operator==(const DomainAgnosticIpAddressAndPort& other) const { return value == other.value; }
	// The held family's structure (the IPv4 form fills the start of the storage).
	TcpIp_SockAddrStorage ToSockAddr() const;
	// Fills the caller's structure in the form its domain field already names; "Invalid domain"
	// for any other domain. The caller's storage must be large enough for that form.
	void CopyToSockAddr(TcpIp_SockAddrType& target) const;

private:
	std::variant<Ipv4AddressAndPort, Ipv6AddressAndPort> value;
};

} // namespace AUTOSAR::Classic::SoAdTypes
