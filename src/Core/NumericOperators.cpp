// The sixteen binary operations of Numeric: one constant table of 121 pair functions per
// operation, each instantiated from one generic rule per operation.
#include "Core/Numeric.h"

#include <array>
#include <functional>
#include <utility>

namespace Core {

namespace {

template <class T>
constexpr bool IsBig = std::is_same_v<T, Bignum>;
template <class T>
constexpr bool IsFloating = std::is_floating_point_v<T>;

// Integer promotion: 8- and 16-bit kinds compute as int32.
template <class T>
using Promoted = std::conditional_t<std::is_integral_v<T> && (sizeof(T) < sizeof(int32_t)), int32_t, T>;

// The kind a pair computes in: Bignum with any integer, otherwise the usual arithmetic
// conversions of the promoted kinds (double over float over integers, unsigned over signed of
// the same width, the wider integer otherwise).
template <class A, class B>
using CommonKind = std::conditional_t<IsBig<A> || IsBig<B>, Bignum, std::common_type_t<Promoted<A>, Promoted<B>>>;

// The operand in the common kind: the value itself when it already has that kind, else the
// checked conversion.
template <class R, class T>
decltype(auto) Operand(const T& v) {
	if constexpr (std::is_same_v<R, T>)
		return (v);
	else
		return NumericHelper::NarrowingCast<R>(v);
}

// Fixed-width arithmetic modulo 2^width, done in the unsigned kind so that nothing overflows.
template <class R>
using Unsigned = std::make_unsigned_t<R>;

template <class R>
R Wrap(Unsigned<R> bits) {
	return static_cast<R>(bits);
}

[[noreturn]] void DivisionByZero() {
	throw Numeric::InvalidOperationException("Division by zero");
}

enum class Accepts { All, NoBignumDivision, IntegersAndBignum, FixedIntegers };

// Addition, subtraction and multiplication: exact for Bignum, IEEE 754 for the floating kinds,
// modulo 2^width for the fixed-width integers.
template <class Operation>
struct Ring {
	using Result = Numeric;
	static constexpr Accepts accepts = Accepts::All;
	template <class R>
	static Numeric Compute(const R& x, const R& y) {
		if constexpr (IsFloating<R> || IsBig<R>)
			return Numeric(Operation{}(x, y));
		else
			return Numeric(Wrap<R>(Operation{}(static_cast<Unsigned<R>>(x), static_cast<Unsigned<R>>(y))));
	}
};
using Add = Ring<std::plus<>>;
using Subtract = Ring<std::minus<>>;
using Multiply = Ring<std::multiplies<>>;

struct Divide {
	using Result = Numeric;
	static constexpr Accepts accepts = Accepts::NoBignumDivision;
	template <class R>
	static Numeric Compute(const R& x, const R& y) {
		if constexpr (IsFloating<R>) {
			return Numeric(x / y);
		} else {
			if (y == 0)
				DivisionByZero();
			if constexpr (std::is_signed_v<R>) {
				if (y == -1) // the quotient of the most negative value wraps to itself
					return Numeric(Wrap<R>(Unsigned<R>{0} - static_cast<Unsigned<R>>(x)));
			}
			return Numeric(static_cast<R>(x / y));
		}
	}
};

struct Remainder {
	using Result = Numeric;
	static constexpr Accepts accepts = Accepts::IntegersAndBignum;
	template <class R>
	static Numeric Compute(const R& x, const R& y) {
		if constexpr (IsBig<R>) {
			return Numeric(x % y);
		} else {
			if (y == 0)
				DivisionByZero();
			if constexpr (std::is_signed_v<R>) {
				if (y == -1)
					return Numeric(R{0});
			}
			return Numeric(static_cast<R>(x % y));
		}
	}
};

template <class Operation>
struct Bitwise {
	using Result = Numeric;
	static constexpr Accepts accepts = Accepts::FixedIntegers;
	template <class R>
	static Numeric Compute(const R& x, const R& y) { return Numeric(static_cast<R>(Operation{}(x, y))); }
};
using BitOr = Bitwise<std::bit_or<>>;
using BitAnd = Bitwise<std::bit_and<>>;
using BitXor = Bitwise<std::bit_xor<>>;

// Fixed-width shifts take the count modulo the width of the result kind.
template <class R>
unsigned ShiftCount(R count) {
	return static_cast<unsigned>(static_cast<Unsigned<R>>(count) & (sizeof(R) * 8 - 1));
}

struct ShiftLeft {
	using Result = Numeric;
	static constexpr Accepts accepts = Accepts::IntegersAndBignum;
	template <class R>
	static Numeric Compute(const R& x, const R& y) {
		if constexpr (IsBig<R>)
			return Numeric(x << y);
		else
			return Numeric(Wrap<R>(static_cast<Unsigned<R>>(static_cast<Unsigned<R>>(x) << ShiftCount(y))));
	}
};

struct ShiftRight {
	using Result = Numeric;
	static constexpr Accepts accepts = Accepts::IntegersAndBignum;
	template <class R>
	static Numeric Compute(const R& x, const R& y) {
		if constexpr (IsBig<R>)
			return Numeric(x >> y);
		else
			return Numeric(static_cast<R>(x >> ShiftCount(y))); // arithmetic for signed kinds
	}
};

#define TQ_COMPARISON(Name, op)                                                                                        \
	struct Name {                                                                                                      \
		using Result = bool;                                                                                           \
		static constexpr Accepts accepts = Accepts::All;                                                               \
		template <class R>                                                                                             \
		static bool Compute(const R& x, const R& y) {                                                                  \
			return x op y;                                                                                             \
		}                                                                                                              \
	};
TQ_COMPARISON(Equal, ==)
TQ_COMPARISON(NotEqual, !=)
TQ_COMPARISON(Less, <)
TQ_COMPARISON(LessEqual, <=)
TQ_COMPARISON(Greater, >)
TQ_COMPARISON(GreaterEqual, >=)
#undef TQ_COMPARISON

// The generic rule of one operation for one pair of native types.
template <class Op, class A, class B>
typename Op::Result Apply(const A& a, const B& b) {
	constexpr bool big = IsBig<A> || IsBig<B>;
	constexpr bool floating = IsFloating<A> || IsFloating<B>;
	constexpr bool refused = (big && floating) ||
	                         (floating && (Op::accepts == Accepts::IntegersAndBignum || Op::accepts == Accepts::FixedIntegers)) ||
	                         (big && (Op::accepts == Accepts::NoBignumDivision || Op::accepts == Accepts::FixedIntegers));
	if constexpr (refused) {
		throw Numeric::InvalidOperationException();
	} else {
		using R = CommonKind<A, B>;
		const auto& x = Operand<R>(a);
		const auto& y = Operand<R>(b);
		return Op::template Compute<R>(x, y);
	}
}

template <class Op>
using PairFunction = typename Op::Result (*)(const NumericValue&, const NumericValue&);

template <class Op, std::size_t L, std::size_t R>
typename Op::Result Pair(const NumericValue& a, const NumericValue& b) {
	return Apply<Op>(*std::get_if<L>(&a), *std::get_if<R>(&b));
}

template <class Op, std::size_t... I>
constexpr std::array<PairFunction<Op>, sizeof...(I)> MakeTable(std::index_sequence<I...>) {
	return {&Pair<Op, I / 11, I % 11>...};
}

template <class Op>
constexpr auto kTable = MakeTable<Op>(std::make_index_sequence<121>{});

static_assert(std::variant_size_v<NumericValue> == 11);

template <class Op>
typename Op::Result Dispatch(const Numeric& a, const Numeric& b) {
	a.RequireValue();
	b.RequireValue();
	return kTable<Op>[a.index() * 11 + b.index()](a, b);
}

} // namespace

bool Numeric::operator==(const Numeric& other) const { return Dispatch<Equal>(*this, other); }
bool Numeric::operator!=(const Numeric& other) const { return Dispatch<NotEqual>(*this, other); }
bool Numeric::operator<(const Numeric& other) const { return Dispatch<Less>(*this, other); }
bool Numeric::operator<=(const Numeric& other) const { return Dispatch<LessEqual>(*this, other); }
bool Numeric::operator>(const Numeric& other) const { return Dispatch<Greater>(*this, other); }
bool Numeric::operator>=(const Numeric& other) const { return Dispatch<GreaterEqual>(*this, other); }

Numeric Numeric::operator+(const Numeric& other) const { return Dispatch<Add>(*this, other); }
Numeric Numeric::operator-(const Numeric& other) const { return Dispatch<Subtract>(*this, other); }
Numeric Numeric::operator*(const Numeric& other) const { return Dispatch<Multiply>(*this, other); }
Numeric Numeric::operator/(const Numeric& other) const { return Dispatch<Divide>(*this, other); }
Numeric Numeric::operator%(const Numeric& other) const { return Dispatch<Remainder>(*this, other); }
Numeric Numeric::operator|(const Numeric& other) const { return Dispatch<BitOr>(*this, other); }
Numeric Numeric::operator&(const Numeric& other) const { return Dispatch<BitAnd>(*this, other); }
Numeric Numeric::operator^(const Numeric& other) const { return Dispatch<BitXor>(*this, other); }
Numeric Numeric::operator<<(const Numeric& other) const { return Dispatch<ShiftLeft>(*this, other); }
Numeric Numeric::operator>>(const Numeric& other) const { return Dispatch<ShiftRight>(*this, other); }

Numeric& Numeric::operator+=(const Numeric& other) { return *this = Dispatch<Add>(*this, other); }
Numeric& Numeric::operator-=(const Numeric& other) { return *this = Dispatch<Subtract>(*this, other); }
Numeric& Numeric::operator*=(const Numeric& other) { return *this = Dispatch<Multiply>(*this, other); }
Numeric& Numeric::operator/=(const Numeric& other) { return *this = Dispatch<Divide>(*this, other); }
Numeric& Numeric::operator%=(const Numeric& other) { return *this = Dispatch<Remainder>(*this, other); }
Numeric& Numeric::operator|=(const Numeric& other) { return *this = Dispatch<BitOr>(*this, other); }
Numeric& Numeric::operator&=(const Numeric& other) { return *this = Dispatch<BitAnd>(*this, other); }
Numeric& Numeric::operator^=(const Numeric& other) { return *this = Dispatch<BitXor>(*this, other); }
Numeric& Numeric::operator<<=(const Numeric& other) { return *this = Dispatch<ShiftLeft>(*this, other); }
Numeric& Numeric::operator>>=(const Numeric& other) { return *this = Dispatch<ShiftRight>(*this, other); }

} // namespace Core
