#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Core {

// A 128-bit identifier, its sixteen bytes held in text order.
class UUID {
public:
	using Bytes = std::array<uint8_t, 16>;

	// A new random (version 4) identifier.
	UUID();
	// The identifier written in the text (36 or 32 hexadecimal digits, optional braces and
	// surrounding whitespace), or else the name-based (version 5) identifier of the text.
	explicit UUID(std::string_view encodedUUIDOrName);
	// All sixteen bytes set to the value.
	explicit UUID(uint8_t fill) noexcept { bytes.fill(fill); }
	explicit UUID(const Bytes& b) noexcept : bytes(b) {}
	UUID(const UUID&) noexcept = default;
	UUID& operator=(const UUID&) noexcept = default;
	UUID& assign(const UUID& rhs) noexcept { return *this = rhs; }

	static UUID Generate();
	static UUID FromString(std::string_view encodedUUIDOrName);
	static const UUID& Nil();

	std::string ToString() const;
	uint64_t Hash() const noexcept;
	// Writes the version into the upper nibble of byte 6 and sets the RFC 9562 variant.
	void SetVersion(uint8_t version) noexcept;

	const Bytes& GetBytes() const noexcept { return bytes; }
	const uint8_t* data() const noexcept { return bytes.data(); }
	uint8_t* data() noexcept { return bytes.data(); }
	static constexpr size_t size() noexcept { return 16; }

	bool operator==(const UUID& rhs) const noexcept = default;
	std::strong_ordering operator<=>(const UUID& rhs) const noexcept = default;

private:
	Bytes bytes;
};

} // namespace Core

template <>
struct std::hash<Core::UUID> {
	size_t operator()(const Core::UUID& uuid) const noexcept { return uuid.Hash(); }
};
