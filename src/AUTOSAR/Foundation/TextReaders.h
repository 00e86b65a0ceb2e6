#pragma once
// Readers of the numbers and booleans in ARXML element texts, shared by every processor.
//
// The whole text is read (blanks around it allowed); anything else gives the caller's default,
// never a partial or wrapped value. Integers take the decimal, "0x" hexadecimal, "0b" binary and
// leading-zero octal forms; an unsigned reader refuses a sign and any value beyond its width.
// Reals are read independently of the C locale, so a script's setlocale changes no value.

#include <cstdint>
#include <optional>
#include <string_view>

namespace AUTOSAR::Foundation {

// The text without the blanks (space, tab, CR, LF) around it.
std::string_view Trimmed(std::string_view text);

std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t max = UINT64_MAX);
std::optional<int64_t> ParseSigned(std::string_view text, int64_t min = INT64_MIN, int64_t max = INT64_MAX);
std::optional<double> ParseReal(std::string_view text);
// "true", "True", "TRUE", "false", "False", "FALSE", or an integer (true when not 0).
std::optional<bool> ParseBool(std::string_view text);

// Whether two texts are equal when ASCII letters are compared without case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The same over an element's text, which may be null.
inline uint32_t UnsignedText(const char* text, uint32_t fallback = 0) {
	return text ? static_cast<uint32_t>(ParseUnsigned(text, UINT32_MAX).value_or(fallback)) : fallback;
}
inline uint64_t Unsigned64Text(const char* text, uint64_t fallback = 0) {
	return text ? ParseUnsigned(text).value_or(fallback) : fallback;
}
inline int32_t IntText(const char* text, int32_t fallback = 0) {
	return text ? static_cast<int32_t>(ParseSigned(text, INT32_MIN, INT32_MAX).value_or(fallback)) : fallback;
}
inline int64_t Int64Text(const char* text, int64_t fallback = 0) {
	return text ? ParseSigned(text).value_or(fallback) : fallback;
}
inline double DoubleText(const char* text, double fallback = 0.0) {
	return text ? ParseReal(text).value_or(fallback) : fallback;
}
inline bool BoolText(const char* text, bool fallback = false) {
	return text ? ParseBool(text).value_or(fallback) : fallback;
}

} // namespace AUTOSAR::Foundation
