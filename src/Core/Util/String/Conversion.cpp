#include "Core/Util/String/Conversion.h"

#include "Core/Numeric.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace Core::Util::String {

namespace {

template <typename T>
T ToUnsigned(std::string_view sv, int base) {
	T value{};
	auto [ptr, ec] = std::from_chars(sv.data(), sv.data() + sv.size(), value, base);
	if (ec == std::errc::invalid_argument)
		throw std::invalid_argument("Core::Util::String::To invalid_argument " + std::string(sv));
	if (ec == std::errc::result_out_of_range)
		throw std::out_of_range("Core::Util::String::To out_of_range " + std::string(sv));
	return value;
}

template <typename T, typename Convert>
T ToFloating(std::string_view sv, const char* name, Convert convert) {
	std::string copy(sv);
	char* end = nullptr;
	errno = 0;
	T value = convert(copy.c_str(), &end);
	if (end == copy.c_str())
		throw std::invalid_argument(name);
	if (errno == ERANGE)
		throw std::out_of_range(name);
	return value;
}

std::optional<Numeric> Parse(std::string_view s, int base) {
	if (s.empty())
		return std::nullopt;
	std::string copy(s);
	const char* begin = copy.c_str();
	const char* const whole = begin + copy.size();
	char* end = nullptr;
	if (copy.find('.') == std::string::npos) {
		errno = 0;
		if (copy.find('-') != std::string::npos) {
			long long value = std::strtoll(begin, &end, base);
			if (errno == 0 && end != begin && end == whole)
				return Numeric(static_cast<int64_t>(value));
		} else {
			unsigned long long value = std::strtoull(begin, &end, base);
			if (errno == 0 && end != begin && end == whole) {
				if (value <= static_cast<unsigned long long>(INT64_MAX))
					return Numeric(static_cast<int64_t>(value));
				return Numeric(static_cast<uint64_t>(value));
			}
		}
		try {
			return Numeric(Bignum(s));
		} catch (const std::exception&) {
		}
	}
	errno = 0;
	double value = std::strtod(begin, &end);
	if (end == begin || errno == ERANGE || end != whole)
		return std::nullopt;
	return Numeric::FromDouble(value);
}

} // namespace

std::optional<Numeric> ToNumeric(std::string_view s) { return Parse(s, 0); }
bool IsNumber(std::string_view s) { return Parse(s, 0).has_value(); }
bool IsDecimalNumber(std::string_view s) { return Parse(s, 10).has_value(); }

bool IsHexNumber(std::string_view s) {
	if (s.empty() || s.find('.') != std::string_view::npos)
		return false;
	std::string copy(s);
	char* end = nullptr;
	errno = 0;
	if (copy.find('-') != std::string::npos)
		std::strtoll(copy.c_str(), &end, 16);
	else
		std::strtoull(copy.c_str(), &end, 16);
	return errno == 0 && end != copy.c_str() && *end == '\0';
}

bool IsDecimalInteger(std::string_view s) noexcept {
	return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsHexInteger(std::string_view s) noexcept {
	if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s.remove_prefix(2);
	return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
		       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
	       });
}

template <> uint8_t To<uint8_t>(std::string_view sv, int base) { return ToUnsigned<uint8_t>(sv, base); }
template <> uint16_t To<uint16_t>(std::string_view sv, int base) { return ToUnsigned<uint16_t>(sv, base); }
template <> uint32_t To<uint32_t>(std::string_view sv, int base) { return ToUnsigned<uint32_t>(sv, base); }
template <> uint64_t To<uint64_t>(std::string_view sv, int base) { return ToUnsigned<uint64_t>(sv, base); }
template <> double To<double>(std::string_view sv, int) { return ToFloating<double>(sv, "stod", std::strtod); }
template <> float To<float>(std::string_view sv, int) { return ToFloating<float>(sv, "stof", std::strtof); }

} // namespace Core::Util::String
