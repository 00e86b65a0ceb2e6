#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace Core {

enum class IPVersion : uint8_t { NONE = 0, IPv4 = 4, IPv6 = 6 };

// A version and sixteen address bytes in network order. An IPv4 address a.b.c.d is kept in its
// translated IPv6 form 64:ff9b::a.b.c.d, so that it converts to IPv6 and back without loss.
class IPAddressBase {
public:
	using Bytes = std::array<uint8_t, 16>;

	constexpr IPAddressBase() noexcept = default;
	// The zero address of the version with the given bytes right-aligned in its sixteen bytes
	// (all sixteen are taken unchanged when sixteen are given). More than sixteen bytes are
	// refused with std::invalid_argument.
	IPAddressBase(IPVersion type, const uint8_t* bytes, std::size_t len);

	// The zero address of the version (0.0.0.0 under the prefix for IPv4).
	void Clear(IPVersion version) noexcept;
	IPVersion GetType() const noexcept { return version; }
	// Becoming IPv4 writes the 64:ff9b::/96 prefix into bytes 0 to 11; any other change of
	// version leaves the bytes alone.
	constexpr void AssignVersion(IPVersion newVersion) noexcept {
		if (newVersion == IPVersion::IPv4 && version != IPVersion::IPv4)
			for (std::size_t i = 0; i < 12; ++i)
				address[i] = kWellKnownPrefix[i];
		version = newVersion;
	}

	bool operator==(const IPAddressBase& other) const = default;

protected:
	static constexpr Bytes kWellKnownPrefix = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

	static int32_t Compare(const IPAddressBase& first, const IPAddressBase& second) noexcept;
	// Bytes combined with another address of the same version; the empty address otherwise.
	template <class Op>
	IPAddressBase Combine(const IPAddressBase& other, Op op) const noexcept;
	IPAddressBase Inverted() const noexcept;
	bool IsMulticastAddress() const noexcept;
	// Bytes 12 to 15 as a value in memory order.
	uint32_t RawIPv4() const noexcept;
	std::string Text() const;
	std::string TextWithPort(uint16_t port) const;

	IPVersion version = IPVersion::NONE;
	Bytes address{};
};

class IPv4Address : public IPAddressBase {
public:
	static const IPv4Address Any;       // 0.0.0.0
	static const IPv4Address Loopback;  // 127.0.0.1
	static const IPv4Address Broadcast; // 255.255.255.255

	// From a value whose bytes in memory are the four address bytes in network order.
	constexpr explicit IPv4Address(uint32_t rawAddress) noexcept {
		AssignVersion(IPVersion::IPv4);
		auto bytes = std::bit_cast<std::array<uint8_t, 4>>(rawAddress);
		for (std::size_t i = 0; i < 4; ++i)
			address[12 + i] = bytes[i];
	}
	// Dotted text; text that does not parse leaves 0.0.0.0.
	explicit IPv4Address(std::string_view text);

	// From a value in host order, the first octet in the most significant byte.
	static IPv4Address FromHost(uint32_t val) noexcept;
	static IPv4Address MaskFromPrefix(uint8_t prefixLength) noexcept;

	// Parses dotted IPv4 text (the whole text); on failure the address is unchanged.
	bool ApplyString(std::string_view text);
	void assign(std::string_view text) { ApplyString(text); }

	int32_t Compare(const IPv4Address& other) const noexcept { return IPAddressBase::Compare(*this, other); }
	IPv4Address And(const IPv4Address& other) const noexcept;
	IPv4Address Or(const IPv4Address& other) const noexcept;
	IPv4Address Xor(const IPv4Address& other) const noexcept;
	IPv4Address Not() const noexcept;
	bool IsMulticast() const noexcept { return IsMulticastAddress(); }
	std::string ToString() const { return Text(); }
	std::string ToString(uint16_t port) const { return TextWithPort(port); }
	void Clear() noexcept { IPAddressBase::Clear(IPVersion::IPv4); }

	std::span<uint8_t, 4> Data() noexcept { return std::span<uint8_t, 4>(address.data() + 12, 4); }
	std::span<const uint8_t, 4> Data() const noexcept { return std::span<const uint8_t, 4>(address.data() + 12, 4); }
	// The four bytes as a value in memory order (the inverse of the raw constructor).
	uint32_t UInt() const noexcept;
	// The value in host order (the inverse of FromHost).
	uint32_t UIntHost() const noexcept;

private:
	explicit IPv4Address(const IPAddressBase& base) noexcept : IPAddressBase(base) {}
	friend class IPAddress;
};

class IPv6Address : public IPAddressBase {
public:
	static const IPv6Address Unspecified;      // ::
	static const IPv6Address Loopback;         // ::1
	static const IPv6Address WellKnownPrefix;  // 64:ff9b::
	static const IPv6Address MappedPrefix;     // ::ffff:0:0
	static const IPv6Address TranslatedPrefix; // ::ffff:0:0:0

	constexpr explicit IPv6Address(const Bytes& rawAddress) noexcept {
		version = IPVersion::IPv6;
		address = rawAddress;
	}
	// Sixteen bytes unchanged; fewer are right-aligned after zeros.
	IPv6Address(const uint8_t* rawAddress, std::size_t length) : IPAddressBase(IPVersion::IPv6, rawAddress, length) {}
	// msb gives bytes 0 to 7 and lsb bytes 8 to 15, each in memory order.
	IPv6Address(uint64_t msb, uint64_t lsb) noexcept;
	// IPv6 text; text that does not parse leaves ::.
	explicit IPv6Address(std::string_view text);

	static IPv6Address MaskFromPrefix(uint8_t prefixLength) noexcept;
	// fe80::/64 with the modified EUI-64 interface identifier of the MAC address.
	static IPv6Address LinkLocalFromMACAddress(const std::array<uint8_t, 6>& macAddress) noexcept;
	// Whether the first twelve bytes are those of 64:ff9b::/96, ::ffff:0:0/96 or ::ffff:0:0:0/96.
	static bool RawIsV4Translation(const uint8_t* data) noexcept;

	// Parses IPv6 text (the whole text); on failure the address is unchanged.
	bool ApplyString(std::string_view text);
	void assign(std::string_view text) { ApplyString(text); }

	int32_t Compare(const IPv6Address& other) const noexcept { return IPAddressBase::Compare(*this, other); }
	IPv6Address And(const IPv6Address& other) const noexcept;
	IPv6Address Or(const IPv6Address& other) const noexcept;
	IPv6Address Xor(const IPv6Address& other) const noexcept;
	IPv6Address Not() const noexcept;
	bool IsMulticast() const noexcept { return IsMulticastAddress(); }
	std::string ToString() const { return Text(); }
	std::string ToString(uint16_t port) const { return TextWithPort(port); }
	bool IsUnspecified() const noexcept { return *this == Unspecified; }
	bool IsLoopback() const noexcept { return *this == Loopback; }
	bool IsV4Translation() const noexcept { return RawIsV4Translation(address.data()); }
	void Clear() noexcept { IPAddressBase::Clear(IPVersion::IPv6); }

	std::span<uint8_t, 16> Data() noexcept { return address; }
	std::span<const uint8_t, 16> Data() const noexcept { return address; }
	std::pair<uint64_t, uint64_t> MsbLsb() const noexcept;

private:
	explicit IPv6Address(const IPAddressBase& base) noexcept : IPAddressBase(base) {}
	friend class IPAddress;
};

// An address of either version, or the empty address.
class IPAddress : public IPAddressBase {
public:
	// Unscoped, so that a result compares with its integer value.
	enum CastResult : int32_t { CastFailure = 0, CastSucceeded = 1, CastTranslated = 2 };

	IPAddress() noexcept = default;
	explicit IPAddress(IPVersion version) noexcept { Clear(version); }
	IPAddress(const IPAddressBase& other) noexcept : IPAddressBase(other) {}
	// Text parsed as ApplyString does; text that does not parse leaves the empty address.
	explicit IPAddress(std::string_view text, IPVersion version = IPVersion::NONE);

	void assign(const IPAddressBase& other) noexcept { IPAddressBase::operator=(other); }
	void assign(std::string_view text) { ApplyString(text, IPVersion::NONE); }
	// IPv4 or IPv6 text; with NONE either (IPv4 first). On failure the address is unchanged.
	bool ApplyString(std::string_view text, IPVersion version = IPVersion::NONE);
	static IPAddress MaskFromPrefix(uint8_t prefixLength, IPVersion version) noexcept;

	// Negative, zero or positive: empty < IPv4 < IPv6, IPv4 by value, IPv6 byte by byte.
	int32_t Compare(const IPAddressBase& other) const noexcept { return IPAddressBase::Compare(*this, other); }
	bool operator<(const IPAddress& other) const noexcept { return Compare(other) < 0; }
	IPAddress And(const IPAddressBase& other) const noexcept;
	IPAddress Or(const IPAddressBase& other) const noexcept;
	IPAddress Xor(const IPAddressBase& other) const noexcept;
	IPAddress Not() const noexcept { return Inverted(); }
	bool IsMulticast() const noexcept { return IsMulticastAddress(); }
	// The text when version is NONE or the address's version, else (and when empty) "".
	std::string ToString(IPVersion version = IPVersion::NONE) const;
	// "a.b.c.d:port" or "[v6]:port" under the same condition.
	std::string ToString(uint16_t port, IPVersion version = IPVersion::NONE) const;

	std::pair<CastResult, IPv4Address> IPv4() const noexcept;
	std::pair<CastResult, IPv6Address> IPv6() const noexcept;
};

struct IPAddressAndPort {
	IPAddress Address;
	uint16_t Port = 0;

	IPAddressAndPort() noexcept = default;
	IPAddressAndPort(const IPAddress& address, uint16_t port) noexcept : Address(address), Port(port) {}
	std::string ToString() const { return Address.ToString(Port, IPVersion::NONE); }
	bool operator==(const IPAddressAndPort& other) const = default;
};

} // namespace Core
