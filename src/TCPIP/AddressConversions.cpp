#include "TCPIP/AddressConversions.h"

#include <cstring>

namespace TCPIP {

namespace {

// Reads the sixteen bytes of any address.
struct RawAddress : Core::IPAddressBase {
	explicit RawAddress(const Core::IPAddressBase& base) noexcept : Core::IPAddressBase(base) {}
	const Bytes& Get() const noexcept { return address; }
};

} // namespace

Core::IPAddress AddressFromStackIPv4(uint32_t word) noexcept { return Core::IPAddress(Core::IPv4Address(word)); }

Core::IPAddress AddressFromStackIPv6(const uint8_t* bytes) noexcept {
	Core::IPv6Address::Bytes raw{};
	std::memcpy(raw.data(), bytes, raw.size());
	return Core::IPAddress(Core::IPv6Address(raw));
}

uint32_t AddressToStackIPv4(const Core::IPAddressBase& address) noexcept {
	const RawAddress raw(address);
	uint32_t word;
	std::memcpy(&word, raw.Get().data() + 12, 4);
	return word;
}

std::array<uint8_t, 16> AddressToStackIPv6(const Core::IPAddressBase& address) noexcept {
	return RawAddress(address).Get();
}

} // namespace TCPIP
