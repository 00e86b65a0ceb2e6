#pragma once

#include "Core/BytesView.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text routines over bytes. Whitespace is the classic locale's space class (blank, tab, line
// feed, vertical tab, form feed, carriage return), whatever the global locale is.
namespace Core::Util::String {

constexpr bool IsSpace(char c) noexcept {
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string& TrimLeadingInPlace(std::string& s);
std::string& TrimTrailingInPlace(std::string& s);
std::string& TrimInPlace(std::string& s);
std::string TrimLeading(std::string s);
std::string TrimTrailing(std::string s);
std::string Trim(const std::string& s);
std::string_view Trim(std::string_view s);
inline std::string_view Trim(const char* s) { return Trim(std::string_view(s)); }

// Every oldChar becomes newChar.
std::string& ReplaceInPlace(std::string& s, char oldChar, char newChar);
std::string Replace(std::string s, char oldChar, char newChar);
// Every occurrence of o becomes n, except occurrences directly preceded by unlessPrefixedBy.
// Inserted text is never searched again; an empty o changes nothing.
std::string& ReplaceInPlace(std::string& s, std::string_view o, std::string_view n,
                            std::optional<std::string_view> unlessPrefixedBy = std::nullopt);
std::string Replace(std::string s, std::string_view o, std::string_view n,
                    std::optional<std::string_view> unlessPrefixedBy = std::nullopt);
std::string& ReplaceInPlace(std::string& s, char o, std::string_view n,
                            std::optional<std::string_view> unlessPrefixedBy = std::nullopt);
std::string Replace(std::string s, char o, std::string_view n, std::optional<std::string_view> unlessPrefixedBy = std::nullopt);

constexpr bool StartsWith(std::string_view s, std::string_view prefix) noexcept { return s.starts_with(prefix); }
constexpr bool EndsWith(std::string_view s, std::string_view suffix) noexcept { return s.ends_with(suffix); }
// Two NUL-terminated texts are equal.
bool Equal(const char* a, const char* b) noexcept;

namespace CaseInsensitive {
// Three-way comparison folding ASCII letters; bytes of 0x80 and above compare unfolded, as
// signed values. A text that is a prefix of the other orders first (-1 / 1).
int Lexicographic(std::string_view lhs, std::string_view rhs) noexcept;
bool Equality(std::string_view lhs, std::string_view rhs) noexcept;
bool StartsWith(std::string_view str, std::string_view prefix) noexcept;
bool EndsWith(std::string_view str, std::string_view suffix) noexcept;
bool Contains(std::string_view str, std::string_view find) noexcept;
} // namespace CaseInsensitive

// Splits at a delimiter character. A delimiter directly after the escape character (0 for
// none) does not split, unless that escape character is itself escaped. Empty fields are
// dropped, except the last one; escape characters stay in the fields. The views point into
// the input.
std::vector<std::string_view> Split(std::string_view input, char delimiter, char escape = 0);
// Splits at a delimiter text, with the same escape rule. Unlike the character form, empty
// fields are kept. An empty delimiter gives one field per character.
std::vector<std::string_view> Split(std::string_view input, std::string_view delimiter, char escape = 0);
std::vector<std::string> SplitCopy(std::string_view input, char delimiter, char escape = 0);
std::vector<std::string> SplitCopy(std::string_view input, std::string_view delimiter, char escape = 0);

// Two hexadecimal digits per byte, high nibble first; prefix adds "0x".
std::string BytesToHexString(const BytesView& bv, bool uppercase = false, bool prefix = false);
// A byte count for people: "1.50KB".
std::string BytesToPrettyString(uint64_t bytes);

// One process-wide empty string.
const std::string& Empty() noexcept;

} // namespace Core::Util::String
