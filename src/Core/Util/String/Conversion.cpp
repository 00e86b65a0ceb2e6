#include "Core/Util/String/Conversion.h"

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

} // namespace

template <> uint8_t To<uint8_t>(std::string_view sv, int base) { return ToUnsigned<uint8_t>(sv, base); }
template <> uint16_t To<uint16_t>(std::string_view sv, int base) { return ToUnsigned<uint16_t>(sv, base); }
template <> uint32_t To<uint32_t>(std::string_view sv, int base) { return ToUnsigned<uint32_t>(sv, base); }
template <> uint64_t To<uint64_t>(std::string_view sv, int base) { return ToUnsigned<uint64_t>(sv, base); }
template <> double To<double>(std::string_view sv, int) { return ToFloating<double>(sv, "stod", std::strtod); }
template <> float To<float>(std::string_view sv, int) { return ToFloating<float>(sv, "stof", std::strtof); }

} // namespace Core::Util::String
