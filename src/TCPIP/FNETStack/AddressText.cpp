// Text and byte forms of MAC, IPv4 and IPv6 addresses (RFC 4291 section 2.2 for input,
// RFC 5952 section 4 for IPv6 output). None of these needs a context.

#include "TCPIP/FNETStack/Internal.h"

#include <cstdio>
#include <cstdlib>

namespace TCPIP {

namespace {
int HexValue(char c) {
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}
} // namespace

char* FNETStack::MacToText(const uint8_t* mac, char* buffer) {
	if (buffer == nullptr)
		return buffer;
	std::snprintf(buffer, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
	return buffer;
}

int FNETStack::MacFromText(const char* text, uint8_t* mac) {
	if (text == nullptr || mac == nullptr)
		return -1;
	uint8_t out[6];
	int group = 0;
	uint32_t value = 0;
	for (const char* p = text;; ++p) {
		const char c = *p;
		if (c == ':' || c == '\0' || c == ' ') {
			if (group >= 6)
				return -1;
			out[group++] = static_cast<uint8_t>(value);
			value = 0;
			if (c != ':')
				break;
			continue;
		}
		const int h = HexValue(c);
		if (h < 0)
			return -1;
		value = (value << 4) | static_cast<uint32_t>(h);
	}
	if (group != 6)
		return -1;
	std::memcpy(mac, out, 6);
	return 0;
}

int FNETStack::Ip4FromText(const char* text, uint8_t* out) {
	if (text == nullptr || out == nullptr)
		return -1;
	uint8_t bytes[4];
	const char* p = text;
	for (int part = 0; part < 4; ++part) {
		if (part > 0) {
			if (*p != '.')
				return -1;
			++p;
		}
		if (*p < '0' || *p > '9')
			return -1;
		if (*p == '0' && p[1] >= '0' && p[1] <= '9')
			return -1; // leading zero
		uint32_t value = 0;
		int digits = 0;
		while (*p >= '0' && *p <= '9') {
			value = value * 10 + static_cast<uint32_t>(*p - '0');
			if (++digits > 3 || value > 255)
				return -1;
			++p;
		}
		bytes[part] = static_cast<uint8_t>(value);
	}
	if (*p != '\0')
		return -1;
	std::memcpy(out, bytes, 4);
	return 0;
}

int FNETStack::Ip6FromText(const char* text, uint8_t* out) {
	if (text == nullptr || out == nullptr || *text == '\0' || *text == '%')
		return -1;
	uint16_t groups[8] = {};
	int count = 0;
	int gap = -1; // index of the group after "::"
	const char* p = text;
	if (p[0] == ':') {
		if (p[1] != ':')
			return -1;
		gap = 0;
		p += 2;
	}
	while (*p != '\0' && *p != '%') {
		int digits = 0;
		uint32_t value = 0;
		while (HexValue(*p) >= 0) {
			if (++digits > 4)
				return -1;
			value = (value << 4) | static_cast<uint32_t>(HexValue(*p));
			++p;
		}
		if (digits == 0)
			return -1;
		if (count == 8)
			return -1;
		groups[count++] = static_cast<uint16_t>(value);
		if (*p == '\0' || *p == '%')
			break;
		if (*p != ':')
			return -1;
		++p;
		if (*p == ':') {
			if (gap >= 0)
				return -1;
			gap = count;
			++p;
			if (*p == '\0' || *p == '%')
				break;
		} else if (*p == '\0' || *p == '%') {
			return -1; // ends with a single ':'
		}
	}
	if (gap < 0 ? count != 8 : count > 7)
		return -1;
	uint8_t bytes[16] = {};
	const int tail = gap < 0 ? 0 : count - gap;
	for (int i = 0; i < count; ++i) {
		const int at = (gap >= 0 && i >= gap) ? 8 - tail + (i - gap) : i;
		bytes[2 * at] = static_cast<uint8_t>(groups[i] >> 8);
		bytes[2 * at + 1] = static_cast<uint8_t>(groups[i]);
	}
	std::memcpy(out, bytes, 16);
	return 0;
}

char* FNETStack::Ip4ToText(uint32_t address, char* buffer) {
	uint8_t b[4];
	FNETInternal::StoreAddress(b, address);
	std::snprintf(buffer, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
	return buffer;
}

char* FNETStack::AddressToText(uint32_t family, const uint8_t* address, char* buffer, uint64_t size) {
	if (buffer == nullptr || address == nullptr)
		return nullptr;
	char text[48];
	if (family == FamilyIPv4) {
		std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
	} else if (family == FamilyIPv6) {
		uint16_t g[8];
		for (int i = 0; i < 8; ++i)
			g[i] = static_cast<uint16_t>((address[2 * i] << 8) | address[2 * i + 1]);
		int bestStart = -1, bestLength = 1;
		for (int i = 0; i < 8;) {
			if (g[i] != 0) {
				++i;
				continue;
			}
			int j = i;
			while (j < 8 && g[j] == 0)
				++j;
			if (j - i > bestLength) {
				bestStart = i;
				bestLength = j - i;
			}
			i = j;
		}
		char* out = text;
		for (int i = 0; i < 8; ++i) {
			if (i == bestStart) {
				*out++ = ':';
				if (i == 0)
					*out++ = ':';
				i += bestLength - 1;
				continue;
			}
			out += std::snprintf(out, 6, "%x", g[i]);
			if (i != 7)
				*out++ = ':';
		}
		*out = '\0';
	} else {
		return nullptr;
	}
	const uint64_t needed = std::strlen(text) + 1;
	if (needed > size)
		return nullptr;
	std::memcpy(buffer, text, needed);
	return buffer;
}

int FNETStack::AddressFromText(uint32_t family, const char* text, uint8_t* out, uint64_t size) {
	if (family == FamilyIPv4 && size >= 4)
		return Ip4FromText(text, out);
	if (family == FamilyIPv6 && size >= 16)
		return Ip6FromText(text, out);
	return -1;
}

int FNETStack::SocketAddressFromText(const char* text, SocketAddress* out) {
	if (text == nullptr || out == nullptr)
		return -1;
	SocketAddress result{};
	if (Ip4FromText(text, result.address) == 0) {
		result.family = FamilyIPv4;
	} else if (Ip6FromText(text, result.address) == 0) {
		result.family = FamilyIPv6;
		if (const char* percent = std::strrchr(text, '%'))
			result.scopeId = static_cast<uint32_t>(std::strtoul(percent + 1, nullptr, 10));
	} else {
		return -1;
	}
	*out = result;
	return 0;
}

} // namespace TCPIP
