#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text forms of network identifiers.
namespace Core::Util::Net {

using IPv6Bytes = std::array<uint8_t, 16>;
using MACAddress = std::array<uint8_t, 6>;

// An IPv4 address in integer form holds the four dotted numbers in memory order (network byte
// order in memory): on a little-endian host "1.2.3.4" is 0x04030201.
std::optional<uint32_t> IPv4StringToInt(const char* ipv4Address);
std::string IPv4IntToString(uint32_t ipv4Address);
bool IsIPv4String(const char* ipv4Address);
bool IsIPv6String(const char* ipv4Address);
std::optional<IPv6Bytes> IPv6StringToBytes(const char* ipv6Address);
// The compressed form of RFC 5952; addresses under 64:ff9b::/96, ::ffff:0:0/96 and
// ::ffff:0:0:0/96 end in their dotted IPv4 address.
std::string IPv6BytesToString(const IPv6Bytes& bytes);
// Whether the first twelve bytes are one of the three IPv4 translation prefixes above.
bool IsIPv4TranslationPrefix(const uint8_t* bytes);
// The prefix length of a netmask such as 255.255.255.0 (24); nothing for malformed text or a
// mask whose ones are not contiguous.
std::optional<uint8_t> IPv4NetmaskToCIDR(const char* ipv4Address);
// The name of a common EtherType (host order), or an empty view.
std::string_view EtherTypeToString(uint16_t ethertype);

// Exactly six ':'-separated groups of two hexadecimal digits.
bool IsMACAddressString(std::string_view mac);
// Six ':'-separated hexadecimal bytes (one or two digits each; empty fields are dropped).
std::optional<MACAddress> MACAddressFromString(std::string_view mac);
// Lowercase, two digits per byte, joined by ':'.
std::string MACAddressToString(const MACAddress& mac);
// The bits set in mask come from base, the others are random; the result is a unicast,
// locally administered address. The generator is seeded once per process.
MACAddress RandomizeMACAddress(const MACAddress& base, const MACAddress& mask);

} // namespace Core::Util::Net
