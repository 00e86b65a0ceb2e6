#pragma once

#include "Core/Bignum.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <variant>

namespace morvadelle::tarqo::rpc::Core {
class Numeric;
}
namespace pybind11 {
class object;
}

namespace Core {

namespace NumericHelper {
// The readable name of a type as the platform's demangler gives it ("unsigned int", "Core::Bignum").
std::string TypeName(const std::type_info& type);
} // namespace NumericHelper

// The eleven kinds in their fixed order; operator tables are indexed by left kind * 11 + right kind.
using NumericValue = std::variant<double, float, int64_t, int32_t, int16_t, int8_t, uint64_t, uint32_t, uint16_t,
                                  uint8_t, Bignum>;

// A dynamically typed number. Mixed operands are brought to one result kind by the ordinary
// promotion of mixed-type arithmetic (Bignum counting as the widest signed integer) through
// loss-checked conversions; fixed-width integers wrap, floating values follow IEEE 754, and a
// comparison gives the exact answer or raises.
class Numeric : public NumericValue {
public:
	class InvalidCastException : public std::runtime_error {
	public:
		InvalidCastException();
		explicit InvalidCastException(const std::string& message);
		InvalidCastException(const std::type_info& from, const std::type_info& to);
		~InvalidCastException() override;
	};

	class NarrowingCastException : public InvalidCastException {
	public:
		NarrowingCastException();
		template <class From, class To>
		NarrowingCastException(const From&, const To&)
		    : InvalidCastException("Narrowing cast of " + NumericHelper::TypeName(typeid(From)) + " to " +
		                           NumericHelper::TypeName(typeid(To))) {}
		~NarrowingCastException() override;
	};

	class InvalidOperationException : public std::runtime_error {
	public:
		InvalidOperationException();
		explicit InvalidOperationException(const std::string& message);
		~InvalidOperationException() override;
	};

	enum class RenderingHint : uint8_t { Default = 0, Decimal = 1, HexUppercase = 2, HexLowercase = 3 };

	Numeric(double value) : NumericValue(std::in_place_index<0>, value) {}
	Numeric(float value) : NumericValue(std::in_place_index<1>, value) {}
	Numeric(int64_t value) : NumericValue(std::in_place_index<2>, value) {}
	Numeric(int32_t value) : NumericValue(std::in_place_index<3>, value) {}
	Numeric(int16_t value) : NumericValue(std::in_place_index<4>, value) {}
	Numeric(int8_t value) : NumericValue(std::in_place_index<5>, value) {}
	Numeric(uint64_t value) : NumericValue(std::in_place_index<6>, value) {}
	Numeric(uint32_t value) : NumericValue(std::in_place_index<7>, value) {}
	Numeric(uint16_t value) : NumericValue(std::in_place_index<8>, value) {}
	Numeric(uint8_t value) : NumericValue(std::in_place_index<9>, value) {}
	Numeric(const Bignum& value) : NumericValue(std::in_place_index<10>, value) {}
	Numeric(Bignum&& value) : NumericValue(std::in_place_index<10>, std::move(value)) {}
	// A Python int gives int64 (a Bignum beyond the int64 range), a Python float gives double;
	// anything else raises InvalidCastException "Invalid cast". The caller holds the GIL.
	explicit Numeric(const pybind11::object& value);
	Numeric& operator=(const pybind11::object& value);

	Numeric(const Numeric& other) = default;
	Numeric(Numeric&& other) noexcept = default;
	// Copying from a valueless value raises and leaves this value unchanged.
	Numeric& operator=(const Numeric& other);
	Numeric& operator=(Numeric&& other) = default;
	~Numeric() = default;

	// An int64 when x lies within 2^-51 of an integer (on either side) and within
	// +-(2^63 - 1024), else the double x.
	static Numeric FromDouble(double x);

	bool IsFloatingPoint() const;
	bool IsIntegral() const;
	bool IsSigned() const;
	bool IsUnsigned() const;
	bool IsZero() const;
	bool IsNonZero() const;
	bool IsNaN() const;
	bool IsInfinite() const;
	uint64_t Hash() const;

	double ToDouble() const;
	float ToFloat() const;
	// Checked conversion to a native type or enumeration (NarrowingCast).
	template <class T>
	T To() const;
	static Bignum PromoteToBignum(uint64_t value);
	static Bignum PromoteToBignum(uint32_t value);
	static Bignum PromoteToBignum(uint16_t value);
	static Bignum PromoteToBignum(uint8_t value);
	// Floating values give the shortest decimal text that reads back to the same value, with
	// ".0" after an integral value.
	std::string ToString(RenderingHint hint = RenderingHint::Default) const;
	pybind11::object ToPython() const;
	morvadelle::tarqo::rpc::Core::Numeric ToProtobuf() const;
	static Numeric FromProtobuf(const morvadelle::tarqo::rpc::Core::Numeric& message);

	bool operator==(const Numeric& other) const;
	bool operator!=(const Numeric& other) const;
	bool operator<(const Numeric& other) const;
	bool operator<=(const Numeric& other) const;
	bool operator>(const Numeric& other) const;
	bool operator>=(const Numeric& other) const;

	Numeric operator+(const Numeric& other) const;
	Numeric operator-(const Numeric& other) const;
	Numeric operator*(const Numeric& other) const;
	Numeric operator/(const Numeric& other) const;
	Numeric operator%(const Numeric& other) const;
	Numeric operator|(const Numeric& other) const;
	Numeric operator&(const Numeric& other) const;
	Numeric operator^(const Numeric& other) const;
	Numeric operator<<(const Numeric& other) const;
	Numeric operator>>(const Numeric& other) const;

	// The left operand takes the result's kind; on failure it keeps its value and kind.
	Numeric& operator+=(const Numeric& other);
	Numeric& operator-=(const Numeric& other);
	Numeric& operator*=(const Numeric& other);
	Numeric& operator/=(const Numeric& other);
	Numeric& operator%=(const Numeric& other);
	Numeric& operator|=(const Numeric& other);
	Numeric& operator&=(const Numeric& other);
	Numeric& operator^=(const Numeric& other);
	Numeric& operator<<=(const Numeric& other);
	Numeric& operator>>=(const Numeric& other);

	Numeric& operator++();
	Numeric& operator--();
	Numeric operator++(int);
	Numeric operator--(int);
	Numeric operator-() const;

	// Integral exponents multiply (integer kinds stay integers), a fractional or negative one
	// brings floating point in. Exponents of 2^31 or more in magnitude are refused.
	static Numeric Pow(Numeric base, const Numeric& exponent);
	Numeric& PowAssign(const Numeric& exponent);

	// A total order by mathematical value over all kinds, for ordered containers: it never
	// raises for a pair of values, equal values of different kinds are equivalent, and every
	// NaN sorts after all numbers. Negative, zero or positive.
	static int KeyCompare(const Numeric& left, const Numeric& right);

	// Raises std::bad_variant_access "std::visit: variant is valueless" on a valueless value.
	void RequireValue() const;
};

} // namespace Core

// Ordered containers keyed by numbers use the total order above; unordered ones use Hash.
template <>
struct std::less<Core::Numeric> {
	bool operator()(const Core::Numeric& left, const Core::Numeric& right) const {
		return Core::Numeric::KeyCompare(left, right) < 0;
	}
};

template <>
struct std::hash<Core::Numeric> {
	std::size_t operator()(const Core::Numeric& value) const { return value.Hash(); }
};

#include "Core/NumericHelper.h"
