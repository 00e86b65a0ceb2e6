#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Core {

// Byte order and bit numbering of packed values. The class holds no state: everything is
// static and pure, so any thread may call it.
class Codec {
public:
	// The byte order of a packed value.
	enum class Endian : int32_t { Little = 0, Big = 1 };

	// The integer stored least significant byte first at src; reads exactly sizeof(T) bytes,
	// without any alignment requirement.
	template <typename T>
	static T FromLittleEndianBytesTo(const uint8_t* src) noexcept {
		static_assert(std::is_integral_v<T>, "FromLittleEndianBytesTo reads integers");
		using U = std::make_unsigned_t<T>;
		U value = 0;
		for (std::size_t i = sizeof(T); i-- > 0;)
			value = static_cast<U>((value << 8) | src[i]);
		return static_cast<T>(value);
	}

	// Converts a bit position between numbering the bits of each byte from the least and from
	// the most significant end: bit k of byte n becomes bit 7 - k of the same byte. Applying it
	// twice gives the position back.
	static constexpr uint64_t ToggleBitCountingMethod(uint64_t bitPos) noexcept {
		return bitPos + 7 - 2 * (bitPos % 8);
	}
};

} // namespace Core
