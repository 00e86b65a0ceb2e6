#include "Core/Util/String.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace Core::Util::String {

std::string& TrimLeadingInPlace(std::string& s) {
	size_t i = 0;
	while (i < s.size() && IsSpace(s[i]))
		++i;
	s.erase(0, i);
	return s;
}

std::string& TrimTrailingInPlace(std::string& s) {
	size_t n = s.size();
	while (n > 0 && IsSpace(s[n - 1]))
		--n;
	s.resize(n);
	return s;
}

std::string& TrimInPlace(std::string& s) { return TrimTrailingInPlace(TrimLeadingInPlace(s)); }
std::string TrimLeading(std::string s) { return std::move(TrimLeadingInPlace(s)); }
std::string TrimTrailing(std::string s) { return std::move(TrimTrailingInPlace(s)); }
std::string Trim(const std::string& s) { return std::string(Trim(std::string_view(s))); }

std::string_view Trim(std::string_view s) {
	while (!s.empty() && IsSpace(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && IsSpace(s.back()))
		s.remove_suffix(1);
	return s;
}

std::string& ReplaceInPlace(std::string& s, char oldChar, char newChar) {
	for (auto& c : s)
		if (c == oldChar)
			c = newChar;
	return s;
}

std::string Replace(std::string s, char oldChar, char newChar) { return std::move(ReplaceInPlace(s, oldChar, newChar)); }

std::string& ReplaceInPlace(std::string& s, std::string_view o, std::string_view n, std::optional<std::string_view> unlessPrefixedBy) {
	if (o.empty())
		return s;
	size_t pos = 0;
	while ((pos = s.find(o, pos)) != std::string::npos) {
		if (unlessPrefixedBy && pos >= unlessPrefixedBy->size() &&
		    std::string_view(s).substr(pos - unlessPrefixedBy->size(), unlessPrefixedBy->size()) == *unlessPrefixedBy) {
			pos += o.size();
			continue;
		}
		s.replace(pos, o.size(), n);
		pos += n.size();
	}
	return s;
}

std::string Replace(std::string s, std::string_view o, std::string_view n, std::optional<std::string_view> unlessPrefixedBy) {
	return std::move(ReplaceInPlace(s, o, n, unlessPrefixedBy));
}

std::string& ReplaceInPlace(std::string& s, char o, std::string_view n, std::optional<std::string_view> unlessPrefixedBy) {
	return ReplaceInPlace(s, std::string_view(&o, 1), n, unlessPrefixedBy);
}

std::string Replace(std::string s, char o, std::string_view n, std::optional<std::string_view> unlessPrefixedBy) {
	return std::move(ReplaceInPlace(s, o, n, unlessPrefixedBy));
}

bool Equal(const char* a, const char* b) noexcept { return std::strcmp(a, b) == 0; }

namespace CaseInsensitive {

namespace {
constexpr int Fold(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
} // namespace

int Lexicographic(std::string_view lhs, std::string_view rhs) noexcept {
	size_t n = std::min(lhs.size(), rhs.size());
	for (size_t i = 0; i < n; ++i) {
		auto a = static_cast<unsigned char>(lhs[i]);
		auto b = static_cast<unsigned char>(rhs[i]);
		int diff = (a < 0x80 && b < 0x80) ? Fold(a) - Fold(b) : static_cast<signed char>(a) - static_cast<signed char>(b);
		if (diff != 0)
			return diff;
	}
	if (lhs.size() == rhs.size())
		return 0;
	return lhs.size() > rhs.size() ? 1 : -1;
}

bool Equality(std::string_view lhs, std::string_view rhs) noexcept {
	return lhs.size() == rhs.size() && Lexicographic(lhs, rhs) == 0;
}

bool StartsWith(std::string_view str, std::string_view prefix) noexcept {
	return str.size() >= prefix.size() && Lexicographic(str.substr(0, prefix.size()), prefix) == 0;
}

bool EndsWith(std::string_view str, std::string_view suffix) noexcept {
	return str.size() >= suffix.size() && Lexicographic(str.substr(str.size() - suffix.size()), suffix) == 0;
}

bool Contains(std::string_view str, std::string_view find) noexcept {
	if (find.empty())
		return true;
	for (size_t i = 0; i + find.size() <= str.size(); ++i)
		if (Lexicographic(str.substr(i, find.size()), find) == 0)
			return true;
	return false;
}

} // namespace CaseInsensitive

namespace {

bool Escaped(std::string_view s, size_t pos, char escape) noexcept {
	return escape && pos >= 1 && s[pos - 1] == escape && (pos == 1 || s[pos - 2] != escape);
}

template <typename Field>
std::vector<Field> SplitAt(std::string_view input, char delimiter, char escape) {
	std::vector<Field> fields;
	if (input.empty())
		return fields;
	size_t start = 0;
	for (size_t pos = input.find(delimiter); pos != std::string_view::npos; pos = input.find(delimiter, pos + 1)) {
		if (Escaped(input, pos, escape))
			continue;
		if (pos > start)
			fields.emplace_back(input.substr(start, pos - start));
		start = pos + 1;
	}
	fields.emplace_back(input.substr(start));
	return fields;
}

template <typename Field>
std::vector<Field> SplitAt(std::string_view input, std::string_view delimiter, char escape) {
	std::vector<Field> fields;
	if (input.empty())
		return fields;
	if (delimiter.empty()) {
		for (size_t i = 0; i < input.size(); ++i)
			fields.emplace_back(input.substr(i, 1));
		return fields;
	}
	size_t start = 0;
	size_t pos = input.find(delimiter);
	while (pos != std::string_view::npos) {
		if (!Escaped(input, pos, escape)) {
			fields.emplace_back(input.substr(start, pos - start));
			start = pos + delimiter.size();
		}
		pos = input.find(delimiter, pos + delimiter.size());
	}
	fields.emplace_back(input.substr(start));
	return fields;
}

} // namespace

std::vector<std::string_view> Split(std::string_view input, char delimiter, char escape) {
	return SplitAt<std::string_view>(input, delimiter, escape);
}
std::vector<std::string_view> Split(std::string_view input, std::string_view delimiter, char escape) {
	return SplitAt<std::string_view>(input, delimiter, escape);
}
std::vector<std::string> SplitCopy(std::string_view input, char delimiter, char escape) {
	return SplitAt<std::string>(input, delimiter, escape);
}
std::vector<std::string> SplitCopy(std::string_view input, std::string_view delimiter, char escape) {
	return SplitAt<std::string>(input, delimiter, escape);
}

std::string BytesToHexString(const BytesView& bv, bool uppercase, bool prefix) {
	const char* digits = uppercase ? "0123456789ABCDEF" : "0123456789abcdef";
	std::string out;
	out.reserve(bv.size() * 2 + 2);
	if (prefix)
		out += "0x";
	for (uint8_t b : bv) {
		out += digits[b >> 4];
		out += digits[b & 0xF];
	}
	return out;
}

std::string BytesToPrettyString(uint64_t bytes) {
	static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
	double value = static_cast<double>(bytes);
	size_t unit = 0;
	while (value >= 1024 && unit + 1 < std::size(units)) {
		value /= 1024;
		++unit;
	}
	char text[64];
	std::snprintf(text, sizeof(text), "%.2f%s", value, units[unit]);
	return text;
}

const std::string& Empty() noexcept {
	static const std::string empty;
	return empty;
}

} // namespace Core::Util::String
