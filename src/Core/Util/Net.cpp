#include "Core/Util/Net.h"

#include "Core/Util/String.h"
#include "Core/Util/String/Conversion.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

namespace Core::Util::Net {

namespace {

constexpr uint8_t kTranslationPrefixes[3][12] = {
    {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0},          // 64:ff9b::/96
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff},                // ::ffff:0:0/96
    {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0},                // ::ffff:0:0:0/96
};

constexpr bool IsHexDigit(char c) {
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::optional<uint32_t> IPv4StringToInt(const char* ipv4Address) {
	in_addr address{};
	if (!ipv4Address || inet_pton(AF_INET, ipv4Address, &address) != 1)
		return std::nullopt;
	uint32_t value = 0;
	std::memcpy(&value, &address, sizeof(value));
	return value;
}

std::string IPv4IntToString(uint32_t ipv4Address) {
	char text[INET_ADDRSTRLEN] = {};
	inet_ntop(AF_INET, &ipv4Address, text, sizeof(text));
	return text;
}

bool IsIPv4String(const char* ipv4Address) {
	return IPv4StringToInt(ipv4Address).has_value();
}

bool IsIPv6String(const char* ipv4Address) {
	return IPv6StringToBytes(ipv4Address).has_value();
}

std::optional<IPv6Bytes> IPv6StringToBytes(const char* ipv6Address) {
	IPv6Bytes bytes{};
	if (!ipv6Address || inet_pton(AF_INET6, ipv6Address, bytes.data()) != 1)
		return std::nullopt;
	return bytes;
}

bool IsIPv4TranslationPrefix(const uint8_t* bytes) {
	for (const auto& prefix : kTranslationPrefixes)
		if (std::memcmp(bytes, prefix, sizeof(prefix)) == 0)
			return true;
	return false;
}

std::string IPv6BytesToString(const IPv6Bytes& bytes) {
	uint16_t groups[8];
	for (int i = 0; i < 8; ++i)
		groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
	const bool embedsIPv4 = IsIPv4TranslationPrefix(bytes.data());
	const int groupCount = embedsIPv4 ? 6 : 8;

	// The longest run of zero groups (the first of equal runs), compressed when at least two long.
	int bestStart = -1, bestLength = 0;
	for (int i = 0; i < groupCount;) {
		if (groups[i] != 0) {
			++i;
			continue;
		}
		int start = i;
		while (i < groupCount && groups[i] == 0)
			++i;
		if (i - start > bestLength) {
			bestStart = start;
			bestLength = i - start;
		}
	}
	if (bestLength < 2)
		bestStart = -1;

	std::string text;
	char hex[8];
	for (int i = 0; i < groupCount; ++i) {
		if (i == bestStart) {
			text += i == 0 ? "::" : ":";
			i += bestLength - 1;
			continue;
		}
		std::snprintf(hex, sizeof(hex), "%x", groups[i]);
		text += hex;
		if (i + 1 < groupCount || embedsIPv4)
			text += ':';
	}
	if (embedsIPv4) {
		char dotted[INET_ADDRSTRLEN] = {};
		inet_ntop(AF_INET, bytes.data() + 12, dotted, sizeof(dotted));
		text += dotted;
	}
	return text;
}

std::optional<uint8_t> IPv4NetmaskToCIDR(const char* ipv4Address) {
	in_addr address{};
	if (!ipv4Address || inet_pton(AF_INET, ipv4Address, &address) != 1)
		return std::nullopt;
	const uint32_t mask = ntohl(address.s_addr);
	if (mask == 0)
		return uint8_t{0};
	const int trailingZeros = __builtin_ctz(mask);
	// All bits above the trailing zeros must be ones.
	if ((~mask >> trailingZeros) != 0)
		return std::nullopt;
	return static_cast<uint8_t>(32 - trailingZeros);
}

std::string_view EtherTypeToString(uint16_t ethertype) {
	switch (ethertype) {
	case 0x0800: return "IPv4";
	case 0x0806: return "ARP";
	case 0x0842: return "Wake-on-LAN";
	case 0x22F0: return "IEEE 1722 AVB";
	case 0x8100: return "IEEE 802.1Q VLAN";
	case 0x86DD: return "IPv6";
	case 0x8808: return "Ethernet Flow Control";
	case 0x88CC: return "LLDP";
	case 0x88E5: return "MACsec";
	case 0x88E8: return "IEEE 802.1Q Double-Tagged VLAN";
	case 0x88F7: return "PTP";
	case 0x9100: return "IEEE 802.1Q Double-Tagged VLAN";
	case 0xCAB1:
	case 0xCAB2:
	case 0xCAB3: return "Morvadel Ethernet Device Communication";
	default: return {};
	}
}

bool IsMACAddressString(std::string_view mac) {
	if (mac.size() != 17)
		return false;
	for (std::size_t i = 0; i < mac.size(); ++i) {
		const bool separator = i % 3 == 2;
		if (separator ? mac[i] != ':' : !IsHexDigit(mac[i]))
			return false;
	}
	return true;
}

std::optional<MACAddress> MACAddressFromString(std::string_view mac) {
	auto fields = String::Split(mac, ':');
	if (fields.size() != 6)
		return std::nullopt;
	MACAddress bytes{};
	for (std::size_t i = 0; i < 6; ++i) {
		try {
			bytes[i] = String::To<uint8_t>(fields[i], 16);
		} catch (const std::invalid_argument&) {
			return std::nullopt;
		} catch (const std::out_of_range&) {
			return std::nullopt;
		}
	}
	return bytes;
}

std::string MACAddressToString(const MACAddress& mac) {
	char text[18];
	std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
	return text;
}

MACAddress RandomizeMACAddress(const MACAddress& base, const MACAddress& mask) {
	static std::mutex mutex;
	static std::mt19937_64 generator{std::random_device{}()};
	uint64_t random;
	{
		std::lock_guard lock(mutex);
		random = generator();
	}
	MACAddress result{};
	for (std::size_t i = 0; i < result.size(); ++i)
		result[i] = static_cast<uint8_t>((base[i] & mask[i]) | (static_cast<uint8_t>(random >> (8 * i)) & ~mask[i]));
	result[0] = static_cast<uint8_t>((result[0] & 0xFC) | 0x02);
	return result;
}

} // namespace Core::Util::Net
