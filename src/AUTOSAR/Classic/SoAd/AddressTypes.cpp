#include "AUTOSAR/Classic/SoAd/AddressTypes.h"

#include "Core/Logger.h"

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

namespace AUTOSAR::Classic::SoAdTypes {

namespace {

void Require(bool valid, const char* text) {
	if (!valid)
		throw std::logic_error(text);
}

} // namespace

Ipv4AddressAndPort::Ipv4AddressAndPort(const std::string& text, uint16_t port) : port(port) {
	in_addr parsed{};
	if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
		throw std::runtime_error("Invalid address " + text + " while constructing SoAd IPv4AddressAndPort");
	address = parsed.s_addr;
}

TcpIp_SockAddrInetType Ipv4AddressAndPort::ToSockAddr() const {
	TcpIp_SockAddrInetType result;
	result.addr[0] = address;
	result.port = port;
	return result;
}

Ipv6AddressAndPort::Ipv6AddressAndPort(const std::string& text, uint16_t port) : port(port) {
	in6_addr parsed{};
	if (inet_pton(AF_INET6, text.c_str(), &parsed) != 1)
		throw std::runtime_error("Invalid address while constructing SoAd IPv6AddressAndPort");
	std::memcpy(address.data(), &parsed, 16);
}

Ipv6AddressAndPort::Ipv6AddressAndPort(const TcpIp_SockAddrInet6Type& sockAddr) : port(sockAddr.port) {
	std::memcpy(address.data(), sockAddr.addr, 16);
}

bool Ipv6AddressAndPort::IpAddressIsWildcard() const {
	for (auto byte : address)
		if (byte)
			return false;
	return true;
}

TcpIp_SockAddrInet6Type Ipv6AddressAndPort::ToSockAddr() const {
	TcpIp_SockAddrInet6Type result;
	std::memcpy(result.addr, address.data(), 16);
	result.port = port;
	return result;
}

DomainAgnosticIpAddressAndPort::DomainAgnosticIpAddressAndPort(const TcpIp_SockAddrType& sockAddr) {
	if (sockAddr.domain == TCPIP_AF_INET)
		value = Ipv4AddressAndPort(reinterpret_cast<const TcpIp_SockAddrInetType&>(sockAddr));
	else if (sockAddr.domain == TCPIP_AF_INET6)
		value = Ipv6AddressAndPort(reinterpret_cast<const TcpIp_SockAddrInet6Type&>(sockAddr));
	else
		throw std::logic_error("Invalid domain");
}

uint16_t DomainAgnosticIpAddressAndPort::Domain() const {
	Require(!value.valueless_by_exception(), "DomainAgnosticIpAddressAndPort::Domain(): variant holds invalid value");
	return IsIpv4() ? TCPIP_AF_INET : TCPIP_AF_INET6;
}

const Ipv4AddressAndPort& DomainAgnosticIpAddressAndPort::GetIpv4() const {
	if (!IsIpv4())
		Core::Log("AUTOSAR SoAd").e() << "Expected variant of type Ipv4AddressAndPort; actual index was "
		                              << (value.valueless_by_exception() ? 255u : unsigned(value.index()));
	return std::get<0>(value);
}

const Ipv6AddressAndPort& DomainAgnosticIpAddressAndPort::GetIpv6() const {
	if (!IsIpv6())
		Core::Log("AUTOSAR SoAd").e() << "Expected variant of type Ipv6AddressAndPort; actual index was "
		                              << (value.valueless_by_exception() ? 255u : unsigned(value.index()));
	return std::get<1>(value);
}

uint16_t DomainAgnosticIpAddressAndPort::Port() const {
	Require(!value.valueless_by_exception(), "DomainAgnosticIpAddressAndPort::Port: variant holds invalid value");
	return std::visit([](const auto& v) { return v.Port(); }, value);
}

void DomainAgnosticIpAddressAndPort::SetPort(uint16_t port) {
	Require(!value.valueless_by_exception(), "DomainAgnosticIpAddressAndPort::SetPort: variant holds invalid value");
	std::visit([port](auto& v) { v.SetPort(port); }, value);
}

bool DomainAgnosticIpAddressAndPort::IpAddressIsWildcard() const {
	Require(!value.valueless_by_exception(),
	        "DomainAgnosticIpAddressAndPort::IpAddressIsWildcard: variant holds invalid value");
	return std::visit([](const auto& v) { return v.IpAddressIsWildcard(); }, value);
}

bool DomainAgnosticIpAddressAndPort::PortIsWildcard() const {
	Require(!value.valueless_by_exception(),
	        "DomainAgnosticIpAddressAndPort::PortIsWildcard: variant holds invalid value");
	return std::visit([](const auto& v) { return v.PortIsWildcard(); }, value);
}

bool DomainAgnosticIpAddressAndPort::HasWildcards() const {
	Require(!value.valueless_by_exception(), "DomainAgnosticIpAddressAndPort::HasWildcards: variant holds invalid value");
	return std::visit([](const auto& v) { return v.HasWildcards(); }, value);
}

bool DomainAgnosticIpAddressAndPort::IpMatches(const DomainAgnosticIpAddressAndPort& other) const {
	Require(!value.valueless_by_exception() && !other.value.valueless_by_exception(),
	        "DomainAgnosticIpAddressAndPort::IpMatches: variant holds invalid value");
	if (value.index() != other.value.index())
		return false;
	if (IpAddressIsWildcard())
		return true;
	return IsIpv4() ? std::get<0>(value).Address() == std::get<0>(other.value).Address()
	                : std::get<1>(value).Address() == std::get<1>(other.value).Address();
}

bool DomainAgnosticIpAddressAndPort::PortMatches(const DomainAgnosticIpAddressAndPort& other) const {
	Require(!value.valueless_by_exception() && !other.value.valueless_by_exception(),
	        "DomainAgnosticIpAddressAndPort::PortIsWildcard: variant holds invalid value");
	if (value.index() != other.value.index())
		return false;
	return PortIsWildcard() || Port() == other.Port();
}

TcpIp_SockAddrStorage DomainAgnosticIpAddressAndPort::ToSockAddr() const {
	Require(!value.valueless_by_exception(), "DomainAgnosticIpAddressAndPort::Domain(): variant holds invalid value");
	TcpIp_SockAddrStorage result;
	if (IsIpv4())
		result.inet = std::get<0>(value).ToSockAddr();
	else
		result.inet6 = std::get<1>(value).ToSockAddr();
	return result;
}

void DomainAgnosticIpAddressAndPort::CopyToSockAddr(TcpIp_SockAddrType& target) const {
	if (target.domain != TCPIP_AF_INET && target.domain != TCPIP_AF_INET6)
		throw std::logic_error("Invalid domain");
	if (target.domain == TCPIP_AF_INET)
		reinterpret_cast<TcpIp_SockAddrInetType&>(target) = GetIpv4().ToSockAddr();
	else
		reinterpret_cast<TcpIp_SockAddrInet6Type&>(target) = GetIpv6().ToSockAddr();
}

} // namespace AUTOSAR::Classic::SoAdTypes
