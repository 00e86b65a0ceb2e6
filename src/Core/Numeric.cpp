#include "Core/Numeric.h"

#include "morvadelle/tarqo/rpc/Core/Numeric.pb.h"

#include <cxxabi.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Core {

std::string NumericHelper::TypeName(const std::type_info& type) {
	const char* mangled = type.name();
	if (*mangled == '*')
		++mangled;
	int status = 0;
	char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
	if (!demangled)
		return mangled;
	std::string name(demangled);
	std::free(demangled);
	return name;
}

namespace {

std::string EncodedName(const std::type_info& type) {
	const char* name = type.name();
	return name[0] == '*' ? name + 1 : name;
}

template <class T>
constexpr bool IsBig = std::is_same_v<T, Bignum>;

const NumericValue& AsVariant(const Numeric& n) {
	return n;
}

// Rounds to the nearest float as IEEE 754 does, overflowing to an infinity, without relying on
// the conversion of an out-of-range double.
float RoundToFloat(double d) {
	constexpr double limit = std::numeric_limits<float>::max();
	constexpr double halfUlp = 0x1p103; // half the spacing of floats at the top of the range
	if (std::isfinite(d) && std::fabs(d) > limit) {
		float top = std::fabs(d) < limit + halfUlp ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
		return d < 0 ? -top : top;
	}
	return static_cast<float>(d);
}

template <class T>
std::string FloatingText(T v) {
	char buffer[512];
	auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), v, std::chars_format::fixed);
	std::string text(buffer, ec == std::errc() ? end : buffer);
	if (std::isfinite(v) && text.find('.') == std::string::npos)
		text += ".0";
	return text;
}

template <class T>
std::string HexText(T v, bool upper) {
	using U = std::make_unsigned_t<T>;
	const U bits = static_cast<U>(v);
	char buffer[24];
	if constexpr (sizeof(T) == 1)
		std::snprintf(buffer, sizeof(buffer), upper ? "%hhX" : "%hhx", static_cast<unsigned char>(bits));
	else if constexpr (sizeof(T) == 2)
		std::snprintf(buffer, sizeof(buffer), upper ? "%hX" : "%hx", static_cast<unsigned short>(bits));
	else if constexpr (sizeof(T) == 4)
		std::snprintf(buffer, sizeof(buffer), upper ? "%X" : "%x", static_cast<unsigned int>(bits));
	else
		std::snprintf(buffer, sizeof(buffer), upper ? "%llX" : "%llx", static_cast<unsigned long long>(bits));
	return buffer;
}

} // namespace

Numeric::InvalidCastException::InvalidCastException() : std::runtime_error("Invalid cast") {}
Numeric::InvalidCastException::InvalidCastException(const std::string& message) : std::runtime_error(message) {}
Numeric::InvalidCastException::InvalidCastException(const std::type_info& from, const std::type_info& to)
    : std::runtime_error("Cannot cast " + EncodedName(from) + " to " + EncodedName(to)) {}
Numeric::InvalidCastException::~InvalidCastException() = default;

Numeric::NarrowingCastException::NarrowingCastException() : InvalidCastException("Narrowing cast") {}
Numeric::NarrowingCastException::~NarrowingCastException() = default;

Numeric::InvalidOperationException::InvalidOperationException() : std::runtime_error("Invalid operation") {}
Numeric::InvalidOperationException::InvalidOperationException(const std::string& message)
    : std::runtime_error(message) {}
Numeric::InvalidOperationException::~InvalidOperationException() = default;

void Numeric::RequireValue() const {
	if (valueless_by_exception())
		std::visit([](const auto&) {}, AsVariant(*this));
}

Numeric& Numeric::operator=(const Numeric& other) {
	other.RequireValue();
	NumericValue::operator=(AsVariant(other));
	return *this;
}

Numeric Numeric::FromDouble(double x) {
	constexpr double limit = 9223372036854774784.0; // the largest double below 2^63
	const double nearest = std::nearbyint(x);
	if (std::fabs(x - nearest) <= 0x1p-51 && nearest >= -limit && nearest <= limit)
		return Numeric(static_cast<int64_t>(nearest));
	return Numeric(x);
}

bool Numeric::IsFloatingPoint() const {
	RequireValue();
	return index() <= 1;
}

bool Numeric::IsIntegral() const {
	RequireValue();
	return index() >= 2;
}

bool Numeric::IsSigned() const {
	RequireValue();
	return (index() >= 2 && index() <= 5) || index() == 10;
}

bool Numeric::IsUnsigned() const {
	RequireValue();
	return index() >= 6 && index() <= 9;
}

bool Numeric::IsZero() const {
	RequireValue();
	return std::visit(
	    [](const auto& v) {
		    if constexpr (IsBig<std::decay_t<decltype(v)>>)
			    return v == uint64_t{0};
		    else
			    return v == 0;
	    },
	    AsVariant(*this));
}

bool Numeric::IsNonZero() const {
	return !IsZero();
}

namespace {

// A test of a floating value; false for every integer kind.
template <class Test>
bool TestFloating(const Numeric& n, Test test) {
	n.RequireValue();
	if (auto d = std::get_if<double>(&n))
		return test(*d);
	if (auto f = std::get_if<float>(&n))
		return test(*f);
	return false;
}

} // namespace

bool Numeric::IsNaN() const {
	return TestFloating(*this, [](auto v) { return std::isnan(v); });
}

bool Numeric::IsInfinite() const {
	return TestFloating(*this, [](auto v) { return std::isinf(v); });
}

uint64_t Numeric::Hash() const {
	RequireValue();
	return std::visit(
	    [](const auto& v) -> uint64_t {
		    using V = std::decay_t<decltype(v)>;
		    if constexpr (IsBig<V>)
			    return v.Hash();
		    else if constexpr (std::is_floating_point_v<V>)
			    return std::hash<V>{}(v);
		    else if constexpr (std::is_signed_v<V>)
			    return static_cast<uint64_t>(static_cast<int64_t>(v));
		    else
			    return static_cast<uint64_t>(v);
	    },
	    AsVariant(*this));
}

double Numeric::ToDouble() const {
	return To<double>();
}

float Numeric::ToFloat() const {
	return To<float>();
}

Bignum Numeric::PromoteToBignum(uint64_t value) { return NumericHelper::NarrowingCast<Bignum>(value); }
Bignum Numeric::PromoteToBignum(uint32_t value) { return NumericHelper::NarrowingCast<Bignum>(value); }
Bignum Numeric::PromoteToBignum(uint16_t value) { return NumericHelper::NarrowingCast<Bignum>(value); }
Bignum Numeric::PromoteToBignum(uint8_t value) { return NumericHelper::NarrowingCast<Bignum>(value); }

std::string Numeric::ToString(RenderingHint hint) const {
	RequireValue();
	const bool hex = hint == RenderingHint::HexUppercase || hint == RenderingHint::HexLowercase;
	return std::visit(
	    [&](const auto& v) -> std::string {
		    using V = std::decay_t<decltype(v)>;
		    if constexpr (IsBig<V> || std::is_floating_point_v<V>) {
			    if (hex)
				    throw std::logic_error("Can't render floating point or Bignum as Hex");
			    if constexpr (IsBig<V>)
				    return v.ToString();
			    else
				    return FloatingText(v);
		    } else {
			    if (hex)
				    return HexText(v, hint == RenderingHint::HexUppercase);
			    return std::to_string(v);
		    }
	    },
	    AsVariant(*this));
}

morvadelle::tarqo::rpc::Core::Numeric Numeric::ToProtobuf() const {
	RequireValue();
	morvadelle::tarqo::rpc::Core::Numeric message;
	std::visit(
	    [&](const auto& v) {
		    using V = std::decay_t<decltype(v)>;
		    if constexpr (IsBig<V>)
			    message.set_bignum(v.ToString());
		    else if constexpr (std::is_floating_point_v<V>)
			    message.set_floatingpoint(ToDouble());
		    else if constexpr (std::is_signed_v<V>)
			    message.set_signedint(v);
		    else
			    message.set_unsignedint(v);
	    },
	    AsVariant(*this));
	return message;
}

Numeric Numeric::FromProtobuf(const morvadelle::tarqo::rpc::Core::Numeric& message) {
	using Message = morvadelle::tarqo::rpc::Core::Numeric;
	switch (message.Value_case()) {
	case Message::kUnsignedInt:
		return Numeric(static_cast<uint64_t>(message.unsignedint()));
	case Message::kSignedInt:
		return Numeric(static_cast<int64_t>(message.signedint()));
	case Message::kFloatingPoint:
		return Numeric(message.floatingpoint());
	case Message::kBignum:
		return Numeric(Bignum(message.bignum()));
	default:
		break;
	}
	throw std::runtime_error("Unexpected type in Numeric deserialization");
}

namespace {

// Adds or subtracts 1 in the kind's own width (wrapping), exactly for a Bignum.
void Step(NumericValue& value, bool up) {
	std::visit(
	    [up](auto& v) {
		    using V = std::decay_t<decltype(v)>;
		    if constexpr (std::is_floating_point_v<V>) {
			    throw Numeric::InvalidOperationException();
		    } else if constexpr (IsBig<V>) {
			    if (up)
				    ++v;
			    else
				    --v;
		    } else {
			    const auto bits = static_cast<std::make_unsigned_t<V>>(v);
			    v = static_cast<V>(up ? bits + 1u : bits - 1u);
		    }
	    },
	    value);
}

} // namespace

Numeric& Numeric::operator++() {
	RequireValue();
	Step(*this, true);
	return *this;
}

Numeric& Numeric::operator--() {
	RequireValue();
	Step(*this, false);
	return *this;
}

Numeric Numeric::operator++(int) {
	Numeric old(*this);
	++*this;
	return old;
}

Numeric Numeric::operator--(int) {
	Numeric old(*this);
	--*this;
	return old;
}

Numeric Numeric::operator-() const {
	RequireValue();
	return std::visit(
	    [](const auto& v) -> Numeric {
		    using V = std::decay_t<decltype(v)>;
		    if constexpr (std::is_floating_point_v<V> || IsBig<V>) {
			    return Numeric(-v);
		    } else if constexpr (std::is_signed_v<V>) {
			    using U = std::make_unsigned_t<V>;
			    return Numeric(static_cast<V>(static_cast<U>(0u - static_cast<U>(v))));
		    } else {
			    throw InvalidOperationException();
		    }
	    },
	    AsVariant(*this));
}

namespace {

// Results beyond this many bits are refused rather than computed for minutes.
constexpr uint64_t kMaxPowerBits = uint64_t{1} << 20;

uint64_t BitLength(const Bignum& value) {
	auto bytes = value.ToBigEndianBytes();
	if (bytes.empty())
		return 0;
	return (bytes.size() - 1) * 8 + static_cast<uint64_t>(std::bit_width(bytes[0]));
}

// base^count by squaring and multiplying through the multiplication table: integer kinds wrap
// exactly as repeated multiplication would, and the result kind is that of int32 1 * base.
Numeric RaiseIntegral(const Numeric& base, uint32_t count) {
	if (auto big = std::get_if<Bignum>(&base)) {
		uint64_t bits = BitLength(*big);
		if (bits > 1 && (bits - 1) * count > kMaxPowerBits)
			throw Numeric::InvalidOperationException("Exponent too large");
	}
	Numeric result(int32_t{1});
	Numeric power(base);
	while (true) {
		if (count & 1u)
			result = result * power;
		count >>= 1;
		if (count == 0)
			break;
		power = power * power;
	}
	return result;
}

} // namespace

Numeric Numeric::Pow(Numeric base, const Numeric& exponent) {
	exponent.RequireValue();
	const bool negative = exponent < Numeric(int32_t{0});
	const double e = exponent.ToDouble();
	const double whole = std::floor(negative ? -e : e);
	if (whole >= 2147483648.0)
		throw InvalidOperationException("Exponent too large");
	const uint32_t count = whole >= 1.0 ? static_cast<uint32_t>(whole) : 0u;

	Numeric result(int32_t{1});
	if (count > 0) {
		if (negative)
			result = Numeric(std::pow(base.ToDouble(), -static_cast<double>(count)));
		else
			result = RaiseIntegral(base, count);
	}

	if (auto d = std::get_if<double>(&exponent)) {
		const double f = std::floor(*d);
		if (*d > f) {
			if (negative)
				result = Numeric(std::pow(base.ToDouble(), *d - std::ceil(*d)) * result.ToDouble());
			else
				result = result * Numeric(std::pow(base.ToDouble(), *d - f));
		}
	} else if (auto fl = std::get_if<float>(&exponent)) {
		const float f = std::floor(*fl);
		if (negative) {
			if (*fl > f)
				result = Numeric(std::pow(base.ToDouble(), static_cast<double>(*fl - std::ceil(*fl))) * result.ToDouble());
			result = Numeric(RoundToFloat(result.ToDouble()));
		} else if (*fl > f) {
			result = result * Numeric(std::pow(base.ToFloat(), *fl - f));
		}
	}
	return result;
}

Numeric& Numeric::PowAssign(const Numeric& exponent) {
	*this = Pow(*this, exponent);
	return *this;
}

namespace {

struct KeyView {
	bool nan = false;
	const Bignum* big = nullptr;
	long double value = 0; // exact for every fixed-width and floating kind
};

KeyView ViewOf(const Numeric& n) {
	return std::visit(
	    [](const auto& v) -> KeyView {
		    using V = std::decay_t<decltype(v)>;
		    if constexpr (IsBig<V>)
			    return {false, &v, 0};
		    else if constexpr (std::is_floating_point_v<V>)
			    return {static_cast<bool>(std::isnan(v)), nullptr, static_cast<long double>(v)};
		    else
			    return {false, nullptr, static_cast<long double>(v)};
	    },
	    AsVariant(n));
}

int Order(long double a, long double b) {
	return (a > b) - (a < b);
}

int Order(const Bignum& a, const Bignum& b) {
	return (a > b) - (a < b);
}

// Compares a Bignum with a number that is not NaN.
int OrderBigWith(const Bignum& big, long double v) {
	if (std::isinf(v))
		return v > 0 ? -1 : 1;
	if (big.Size() <= 8) {
		uint64_t magnitude = 0;
		for (uint8_t byte : big.ToBigEndianBytes())
			magnitude = magnitude << 8 | byte;
		long double exact = static_cast<long double>(magnitude);
		return Order(big.IsPositive() ? exact : -exact, v);
	}
	if (std::fabs(v) < 0x1p64L)
		return big.IsPositive() ? 1 : -1;
	// |v| >= 2^64 came from a double or float, so it is integral with a 53-bit significand.
	int exponent = 0;
	double fraction = std::frexp(static_cast<double>(v), &exponent);
	Bignum exact = Bignum(static_cast<int64_t>(std::ldexp(fraction, 53))) << (exponent - 53);
	return Order(big, exact);
}

} // namespace

int Numeric::KeyCompare(const Numeric& left, const Numeric& right) {
	left.RequireValue();
	right.RequireValue();
	const KeyView a = ViewOf(left), b = ViewOf(right);
	if (a.nan || b.nan)
		return static_cast<int>(a.nan) - static_cast<int>(b.nan);
	if (a.big && b.big)
		return Order(*a.big, *b.big);
	if (a.big)
		return OrderBigWith(*a.big, b.value);
	if (b.big)
		return -OrderBigWith(*b.big, a.value);
	return Order(a.value, b.value);
}

} // namespace Core
