#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Core {
class Numeric;
}

namespace Core::Util::String {

// The number at the start of the text. For the unsigned integer types: the longest run of
// digits of the base (no whitespace, sign or "0x"); no digit raises std::invalid_argument and
// a value too large std::out_of_range, with the texts "Core::Util::String::To invalid_argument "
// and "Core::Util::String::To out_of_range " followed by the text. double and float follow
// std::stod and std::stof (the base is not used).
template <typename T>
T To(std::string_view sv, int base = 10);
template <> uint8_t To<uint8_t>(std::string_view sv, int base);
template <> uint16_t To<uint16_t>(std::string_view sv, int base);
template <> uint32_t To<uint32_t>(std::string_view sv, int base);
template <> uint64_t To<uint64_t>(std::string_view sv, int base);
template <> double To<double>(std::string_view sv, int base);
template <> float To<float>(std::string_view sv, int base);

// The best-fitting number for the whole text, or nothing. Without a '.', an integer in the
// C library's base-0 forms (leading whitespace, sign, "0x" hexadecimal, leading-0 octal)
// becomes an int64, or a uint64 above the int64 range; a longer decimal integer becomes a
// Bignum. Otherwise the text is read as a double (integral values within the 64-bit range
// becoming integers). Never throws for bad text.
std::optional<Numeric> ToNumeric(std::string_view s);
// ToNumeric gives a value.
bool IsNumber(std::string_view s);
// ToNumeric's rules with base 10 for the integer forms.
bool IsDecimalNumber(std::string_view s);

// The whole text is a 64-bit integer in base 16 (strtoll when it holds '-', else strtoull;
// leading whitespace and "0x" allowed). No floating or big-integer reading.
bool IsHexNumber(std::string_view s);
// Non-empty and only the digits 0-9.
bool IsDecimalInteger(std::string_view s) noexcept;
// After an optional "0x" or "0X", at least one hexadecimal digit and nothing else.
bool IsHexInteger(std::string_view s) noexcept;

} // namespace Core::Util::String
