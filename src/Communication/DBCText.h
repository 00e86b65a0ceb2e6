#pragma once
// Character classes and conversions of the DBC statement grammar. Everything is independent of
// the process locale: classes are explicit tables and reals are read in the "C" locale.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Communication::DBCText {

namespace Detail {
constexpr std::array<bool, 256> MakeTable(std::string_view members) {
	std::array<bool, 256> table{};
	for (char c : members)
		table[static_cast<unsigned char>(c)] = true;
	return table;
}
inline constexpr auto Identifier =
    MakeTable("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-");
inline constexpr auto Digit = MakeTable("0123456789");
inline constexpr auto Blank = MakeTable(" \t\n\v\f\r");
inline constexpr auto IntegerBound = MakeTable("0123456789+-");
inline constexpr auto FloatBound = MakeTable("0123456789.eE+-");
} // namespace Detail

using Class = std::array<bool, 256>;
inline constexpr const Class& Identifier = Detail::Identifier;
inline constexpr const Class& Digit = Detail::Digit;
inline constexpr const Class& IntegerBound = Detail::IntegerBound;
inline constexpr const Class& FloatBound = Detail::FloatBound;

constexpr bool IsBlank(char c) noexcept { return Detail::Blank[static_cast<unsigned char>(c)]; }

// The length of the longest run of class members at the start of the text.
constexpr size_t Run(std::string_view text, const Class& members) noexcept {
	size_t n = 0;
	while (n < text.size() && members[static_cast<unsigned char>(text[n])])
		++n;
	return n;
}

constexpr std::string_view Trim(std::string_view text) noexcept {
	while (!text.empty() && IsBlank(text.front()))
		text.remove_prefix(1);
	while (!text.empty() && IsBlank(text.back()))
		text.remove_suffix(1);
	return text;
}

// ASCII letters folded, every other byte exact.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); ++i) {
		char x = a[i], y = b[i];
		if (x >= 'A' && x <= 'Z')
			x = static_cast<char>(x - 'A' + 'a');
		if (y >= 'A' && y <= 'Z')
			y = static_cast<char>(y - 'A' + 'a');
		if (x != y)
			return false;
	}
	return true;
}

// The leading decimal number of the text (an optional minus sign, then digits; the rest is
// ignored). std::invalid_argument "Core::Util::String::To invalid_argument <text>" without a
// digit, std::out_of_range "Core::Util::String::To out_of_range <text>" outside 64 bits.
int64_t ToInt64(std::string_view text);
// The longest prefix strtod reads in the "C" locale: std::invalid_argument "stod" when none,
// std::out_of_range "stod" on overflow or underflow.
double ToDouble(std::string_view text);
// The text as UTF-8: unchanged when it is valid UTF-8, else read as Windows-1252.
std::string ToUTF8(std::string_view text);

} // namespace Communication::DBCText
