#pragma once

#include "Core/Numeric.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace Core::NumericHelper {

// The standard traits, extended to Bignum: a signed integer wider than every fixed-width one.
template <class T>
struct is_integral : std::is_integral<T> {};
template <>
struct is_integral<Bignum> : std::integral_constant<bool, true> {};
template <class T>
struct is_signed : std::is_signed<T> {};
template <>
struct is_signed<Bignum> : std::integral_constant<bool, true> {};
template <class T>
struct is_arithmetic : std::is_arithmetic<T> {};
template <>
struct is_arithmetic<Bignum> : std::integral_constant<bool, true> {};

namespace detail {

static_assert(std::numeric_limits<long double>::digits >= 64,
              "range checks rely on long double holding every 64-bit integer exactly");

// Whether the floating value v lies strictly between T's minimum - 1 and maximum + 1, so that
// converting it to T truncates to a representable value. NaN is outside.
template <class T, class F>
constexpr bool TruncatesInto(F v) {
	constexpr long double below = static_cast<long double>(std::numeric_limits<T>::min()) - 1.0L;
	constexpr long double above = static_cast<long double>(std::numeric_limits<T>::max()) + 1.0L;
	return v > below && v < above;
}

// Converts v to To and reports whether the value survived unchanged (convert, convert back and
// compare, and compare signs where exactly one side is signed). Never undefined behaviour:
// out-of-range floating values are rejected before they are converted.
template <class To, class From>
bool Convert(const From& v, To& out) {
	if constexpr (std::is_integral_v<From> && std::is_integral_v<To>) {
		out = static_cast<To>(v);
		return std::in_range<To>(v);
	} else if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
		if (!TruncatesInto<To>(v))
			return false;
		out = static_cast<To>(v);
		return static_cast<From>(out) == v;
	} else if constexpr (std::is_integral_v<From> && std::is_floating_point_v<To>) {
		out = static_cast<To>(v);
		return TruncatesInto<From>(out) && static_cast<From>(out) == v;
	} else {
		static_assert(std::is_floating_point_v<From> && std::is_floating_point_v<To>);
		if (std::isnan(v)) {
			out = std::numeric_limits<To>::quiet_NaN();
			return false;
		}
		if constexpr (sizeof(To) < sizeof(From)) {
			if (std::isfinite(v) && std::fabs(v) > static_cast<From>(std::numeric_limits<To>::max())) {
				out = std::copysign(std::numeric_limits<To>::infinity(), static_cast<To>(v < 0 ? -1 : 1));
				return false;
			}
		}
		out = static_cast<To>(v);
		return static_cast<From>(out) == v;
	}
}

} // namespace detail

// The checked conversion used wherever a number changes type. A loss raises
// Numeric::NarrowingCastException "Narrowing cast of <From> to <To>"; a Bignum source outside
// the target's range raises std::out_of_range. There is no conversion between Bignum and the
// floating types.
template <class To, class From>
To NarrowingCast(const From& v) {
	if constexpr (std::is_same_v<To, From>) {
		return v;
	} else if constexpr (std::is_enum_v<To>) {
		using U = std::underlying_type_t<To>;
		if constexpr (std::is_same_v<From, Bignum>) {
			return static_cast<To>(v.template To<U>());
		} else {
			U t{};
			if (!detail::Convert<U>(v, t))
				throw Numeric::NarrowingCastException(v, static_cast<To>(t));
			return static_cast<To>(t);
		}
	} else if constexpr (std::is_same_v<From, Bignum>) {
		static_assert(std::is_integral_v<To>, "a Bignum converts to integer types only");
		return v.template To<To>();
	} else if constexpr (std::is_same_v<To, Bignum>) {
		static_assert(std::is_integral_v<From>, "only integers convert to a Bignum");
		if constexpr (std::is_signed_v<From>)
			return Bignum(static_cast<int64_t>(v));
		else
			return Bignum(static_cast<uint64_t>(v));
	} else {
		To t{};
		if (!detail::Convert<To>(v, t))
			throw Numeric::NarrowingCastException(v, t);
		return t;
	}
}

} // namespace Core::NumericHelper

namespace Core {

template <class T>
T Numeric::To() const {
	RequireValue();
	return std::visit(
	    [](const auto& v) -> T {
		    using V = std::decay_t<decltype(v)>;
		    if constexpr ((std::is_same_v<V, Bignum> && std::is_floating_point_v<T>) ||
		                  (std::is_floating_point_v<V> && std::is_same_v<T, Bignum>))
			    throw InvalidCastException(typeid(V), typeid(T));
		    else
			    return NumericHelper::NarrowingCast<T>(v);
	    },
	    static_cast<const NumericValue&>(*this));
}

} // namespace Core
