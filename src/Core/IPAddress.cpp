#include "Core/IPAddress.h"

#include "Core/Util/Net.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Core {

namespace {

// inet_pton reads up to a NUL; the whole text must be the address.
std::optional<std::string> Terminated(std::string_view text) {
	if (text.find('\0') != std::string_view::npos)
		return std::nullopt;
	return std::string(text);
}

void FillMask(uint8_t* bytes, std::size_t count, unsigned ones) {
	for (std::size_t i = 0; i < count; ++i) {
		unsigned bits = std::min(ones, 8u);
		bytes[i] = static_cast<uint8_t>(bits ? 0xFF << (8 - bits) : 0);
		ones -= bits;
	}
}

} // namespace

IPAddressBase::IPAddressBase(IPVersion type, const uint8_t* bytes, std::size_t len) {
	if (len > address.size())
		throw std::invalid_argument("An IP address has at most 16 bytes");
	AssignVersion(type);
	if (bytes && len)
		std::memcpy(address.data() + address.size() - len, bytes, len);
}

void IPAddressBase::Clear(IPVersion newVersion) noexcept {
	address.fill(0);
	version = IPVersion::NONE;
	AssignVersion(newVersion);
}

int32_t IPAddressBase::Compare(const IPAddressBase& first, const IPAddressBase& second) noexcept {
	const bool firstEmpty = first.version == IPVersion::NONE, secondEmpty = second.version == IPVersion::NONE;
	if (firstEmpty || secondEmpty)
		return firstEmpty == secondEmpty ? 0 : (firstEmpty ? -1 : 1);
	if (first.version != second.version)
		return first.version == IPVersion::IPv4 ? INT32_MIN : INT32_MAX;
	if (first.version == IPVersion::IPv4) {
		uint32_t a = ntohl(first.RawIPv4()), b = ntohl(second.RawIPv4());
		return (a > b) - (a < b);
	}
	for (std::size_t i = 0; i < first.address.size(); ++i)
		if (first.address[i] != second.address[i])
			return static_cast<int32_t>(first.address[i]) - static_cast<int32_t>(second.address[i]);
	return 0;
}

template <class Op>
IPAddressBase IPAddressBase::Combine(const IPAddressBase& other, Op op) const noexcept {
	IPAddressBase result;
	if (version == IPVersion::NONE || version != other.version)
		return result;
	result = *this;
	const std::size_t first = version == IPVersion::IPv4 ? 12 : 0;
	for (std::size_t i = first; i < address.size(); ++i)
		result.address[i] = static_cast<uint8_t>(op(address[i], other.address[i]));
	return result;
}

IPAddressBase IPAddressBase::Inverted() const noexcept {
	IPAddressBase result = *this;
	if (version == IPVersion::NONE)
		return result;
	for (std::size_t i = version == IPVersion::IPv4 ? 12 : 0; i < address.size(); ++i)
		result.address[i] = static_cast<uint8_t>(~address[i]);
	return result;
}

bool IPAddressBase::IsMulticastAddress() const noexcept {
	if (version == IPVersion::IPv4)
		return (address[12] & 0xF0) == 0xE0;
	if (version == IPVersion::IPv6)
		return address[0] == 0xFF;
	return false;
}

std::string IPAddressBase::Text() const {
	if (version == IPVersion::IPv4)
		return Util::Net::IPv4IntToString(RawIPv4());
	if (version == IPVersion::IPv6)
		return Util::Net::IPv6BytesToString(address);
	return {};
}

std::string IPAddressBase::TextWithPort(uint16_t port) const {
	if (version == IPVersion::IPv4)
		return Text() + ":" + std::to_string(port);
	if (version == IPVersion::IPv6)
		return "[" + Text() + "]:" + std::to_string(port);
	return {};
}

constinit const IPv4Address IPv4Address::Any{0u};
constinit const IPv4Address IPv4Address::Loopback{std::bit_cast<uint32_t>(std::array<uint8_t, 4>{127, 0, 0, 1})};
constinit const IPv4Address IPv4Address::Broadcast{0xFFFFFFFFu};

IPv4Address::IPv4Address(std::string_view text) : IPv4Address(0u) {
	ApplyString(text);
}

IPv4Address IPv4Address::FromHost(uint32_t val) noexcept {
	return IPv4Address(htonl(val));
}

IPv4Address IPv4Address::MaskFromPrefix(uint8_t prefixLength) noexcept {
	IPv4Address mask(0u);
	FillMask(mask.address.data() + 12, 4, std::min<unsigned>(prefixLength, 32));
	return mask;
}

bool IPv4Address::ApplyString(std::string_view text) {
	auto terminated = Terminated(text);
	auto value = terminated ? Util::Net::IPv4StringToInt(terminated->c_str()) : std::nullopt;
	if (!value)
		return false;
	*this = IPv4Address(*value);
	return true;
}

IPv4Address IPv4Address::And(const IPv4Address& other) const noexcept {
	return IPv4Address(Combine(other, [](uint8_t a, uint8_t b) { return a & b; }));
}
IPv4Address IPv4Address::Or(const IPv4Address& other) const noexcept {
	return IPv4Address(Combine(other, [](uint8_t a, uint8_t b) { return a | b; }));
}
IPv4Address IPv4Address::Xor(const IPv4Address& other) const noexcept {
	return IPv4Address(Combine(other, [](uint8_t a, uint8_t b) { return a ^ b; }));
}
IPv4Address IPv4Address::Not() const noexcept {
	return IPv4Address(Inverted());
}

uint32_t IPAddressBase::RawIPv4() const noexcept {
	uint32_t value = 0;
	std::memcpy(&value, address.data() + 12, sizeof(value));
	return value;
}

uint32_t IPv4Address::UInt() const noexcept {
	return RawIPv4();
}

uint32_t IPv4Address::UIntHost() const noexcept {
	return ntohl(UInt());
}

constinit const IPv6Address IPv6Address::Unspecified{IPAddressBase::Bytes{}};
constinit const IPv6Address IPv6Address::Loopback{IPAddressBase::Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constinit const IPv6Address IPv6Address::WellKnownPrefix{IPAddressBase::kWellKnownPrefix};
constinit const IPv6Address IPv6Address::MappedPrefix{IPAddressBase::Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0}};
constinit const IPv6Address IPv6Address::TranslatedPrefix{IPAddressBase::Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0}};

IPv6Address::IPv6Address(uint64_t msb, uint64_t lsb) noexcept : IPv6Address(Bytes{}) {
	std::memcpy(address.data(), &msb, 8);
	std::memcpy(address.data() + 8, &lsb, 8);
}

IPv6Address::IPv6Address(std::string_view text) : IPv6Address(Bytes{}) {
	ApplyString(text);
}

IPv6Address IPv6Address::MaskFromPrefix(uint8_t prefixLength) noexcept {
	IPv6Address mask(Bytes{});
	FillMask(mask.address.data(), 16, std::min<unsigned>(prefixLength, 128));
	return mask;
}

IPv6Address IPv6Address::LinkLocalFromMACAddress(const std::array<uint8_t, 6>& m) noexcept {
	return IPv6Address(Bytes{0xfe, 0x80, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(m[0] ^ 0x02), m[1], m[2], 0xff, 0xfe,
	                         m[3], m[4], m[5]});
}

bool IPv6Address::RawIsV4Translation(const uint8_t* data) noexcept {
	return Util::Net::IsIPv4TranslationPrefix(data);
}

bool IPv6Address::ApplyString(std::string_view text) {
	auto terminated = Terminated(text);
	auto bytes = terminated ? Util::Net::IPv6StringToBytes(terminated->c_str()) : std::nullopt;
	if (!bytes)
		return false;
	address = *bytes;
	AssignVersion(IPVersion::IPv6);
	return true;
}

IPv6Address IPv6Address::And(const IPv6Address& other) const noexcept {
	return IPv6Address(Combine(other, [](uint8_t a, uint8_t b) { return a & b; }));
}
IPv6Address IPv6Address::Or(const IPv6Address& other) const noexcept {
	return IPv6Address(Combine(other, [](uint8_t a, uint8_t b) { return a | b; }));
}
IPv6Address IPv6Address::Xor(const IPv6Address& other) const noexcept {
	return IPv6Address(Combine(other, [](uint8_t a, uint8_t b) { return a ^ b; }));
}
IPv6Address IPv6Address::Not() const noexcept {
	return IPv6Address(Inverted());
}

std::pair<uint64_t, uint64_t> IPv6Address::MsbLsb() const noexcept {
	uint64_t msb = 0, lsb = 0;
	std::memcpy(&msb, address.data(), 8);
	std::memcpy(&lsb, address.data() + 8, 8);
	return {msb, lsb};
}

IPAddress::IPAddress(std::string_view text, IPVersion version) {
	ApplyString(text, version);
}

bool IPAddress::ApplyString(std::string_view text, IPVersion as) {
	if (as == IPVersion::IPv4 || as == IPVersion::NONE) {
		IPv4Address v4(0u);
		if (v4.ApplyString(text)) {
			*this = v4;
			return true;
		}
		if (as == IPVersion::IPv4)
			return false;
	}
	if (as == IPVersion::IPv6 || as == IPVersion::NONE) {
		IPv6Address v6(Bytes{});
		if (v6.ApplyString(text)) {
			*this = v6;
			return true;
		}
	}
	return false;
}

IPAddress IPAddress::MaskFromPrefix(uint8_t prefixLength, IPVersion version) noexcept {
	if (version == IPVersion::IPv4)
		return IPv4Address::MaskFromPrefix(prefixLength);
	if (version == IPVersion::IPv6)
		return IPv6Address::MaskFromPrefix(prefixLength);
	return IPAddress();
}

IPAddress IPAddress::And(const IPAddressBase& other) const noexcept {
	return Combine(other, [](uint8_t a, uint8_t b) { return a & b; });
}
IPAddress IPAddress::Or(const IPAddressBase& other) const noexcept {
	return Combine(other, [](uint8_t a, uint8_t b) { return a | b; });
}
IPAddress IPAddress::Xor(const IPAddressBase& other) const noexcept {
	return Combine(other, [](uint8_t a, uint8_t b) { return a ^ b; });
}

std::string IPAddress::ToString(IPVersion as) const {
	if (as != IPVersion::NONE && as != version)
		return {};
	return Text();
}

std::string IPAddress::ToString(uint16_t port, IPVersion as) const {
	if (as != IPVersion::NONE && as != version)
		return {};
	return TextWithPort(port);
}

std::pair<IPAddress::CastResult, IPv4Address> IPAddress::IPv4() const noexcept {
	if (version != IPVersion::NONE && IPv6Address::RawIsV4Translation(address.data())) {
		if (version == IPVersion::IPv6)
			return {CastResult::CastTranslated, IPv4Address(RawIPv4())};
		return {CastResult::CastSucceeded, IPv4Address(static_cast<const IPAddressBase&>(*this))};
	}
	return {CastResult::CastFailure, IPv4Address::Any};
}

std::pair<IPAddress::CastResult, IPv6Address> IPAddress::IPv6() const noexcept {
	if (version == IPVersion::NONE)
		return {CastResult::CastFailure, IPv6Address::Unspecified};
	IPAddressBase copy = *this;
	copy.AssignVersion(IPVersion::IPv6);
	return {version == IPVersion::IPv4 ? CastResult::CastTranslated : CastResult::CastSucceeded, IPv6Address(copy)};
}

} // namespace Core
