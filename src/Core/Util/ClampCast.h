#pragma once

#include <limits>
#include <type_traits>
#include <utility>

namespace Core::Util {

// Converts an integer to another integer type, clamping to the target's range instead of
// keeping the low bits: a value above the target's maximum gives the maximum, one below its
// minimum the minimum.
template <typename To, typename From>
constexpr To ClampCast(From in) noexcept {
	static_assert(std::is_integral_v<To> && std::is_integral_v<From>, "ClampCast converts integers");
	if (std::cmp_greater(in, std::numeric_limits<To>::max()))
		return std::numeric_limits<To>::max();
	if (std::cmp_less(in, std::numeric_limits<To>::min()))
		return std::numeric_limits<To>::min();
	return static_cast<To>(in);
}

} // namespace Core::Util
