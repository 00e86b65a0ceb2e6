#include "AUTOSAR/Foundation/TextReaders.h"

#include <algorithm>
#include <charconv>

namespace AUTOSAR::Foundation {

std::string_view Trimmed(std::string_view text) {
	constexpr std::string_view blanks = " \t\r\n";
	auto first = text.find_first_not_of(blanks);
	if (first == std::string_view::npos)
		return {};
	return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

namespace {

// The magnitude of an unsigned integer text without sign.
std::optional<uint64_t> Magnitude(std::string_view text) {
	int base = 10;
	if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
		base = 16;
		text.remove_prefix(2);
	} else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
		base = 2;
		text.remove_prefix(2);
	} else if (text.size() > 1 && text[0] == '0') {
		base = 8;
		text.remove_prefix(1);
	}
	if (text.empty())
		return std::nullopt;
	uint64_t value = 0;
	auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
	if (error != std::errc() || end != text.data() + text.size())
		return std::nullopt;
	return value;
}

} // namespace

std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t max) {
	auto value = Magnitude(Trimmed(text));
	if (!value || *value > max)
		return std::nullopt;
	return value;
}

std::optional<int64_t> ParseSigned(std::string_view text, int64_t min, int64_t max) {
	text = Trimmed(text);
	bool negative = false;
	if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
		negative = text[0] == '-';
		text.remove_prefix(1);
	}
	auto magnitude = Magnitude(text);
	if (!magnitude)
		return std::nullopt;
	if (negative) {
		// -(min) as unsigned, without overflowing the signed type.
		uint64_t limit = min < 0 ? uint64_t(0) - static_cast<uint64_t>(min) : 0;
		if (*magnitude > limit)
			return std::nullopt;
		return static_cast<int64_t>(uint64_t(0) - *magnitude);
	}
	if (max < 0 || *magnitude > static_cast<uint64_t>(max))
		return std::nullopt;
	return static_cast<int64_t>(*magnitude);
}

std::optional<double> ParseReal(std::string_view text) {
	text = Trimmed(text);
	if (!text.empty() && text[0] == '+')
		text.remove_prefix(1);
	if (text.empty())
		return std::nullopt;
	double value = 0;
	auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
	if (error != std::errc() || end != text.data() + text.size())
		return std::nullopt;
	return value;
}

std::optional<bool> ParseBool(std::string_view text) {
	if (auto number = ParseSigned(text))
		return *number != 0;
	text = Trimmed(text);
	if (text == "true" || text == "True" || text == "TRUE")
		return true;
	if (text == "false" || text == "False" || text == "FALSE")
		return false;
	return std::nullopt;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
	auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
	return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace AUTOSAR::Foundation
