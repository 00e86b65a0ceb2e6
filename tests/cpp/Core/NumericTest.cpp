#include "NumericCases.h"

#include "morvadelle/tarqo/rpc/Core/Numeric.pb.h"

#include <limits>
#include <map>
#include <set>

using namespace numeric_test;
using Hint = Numeric::RenderingHint;

namespace {

constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();
const float kFNaN = std::nanf("");

Numeric Valueless() {
	Numeric n(int32_t{1});
	try {
		n.emplace<Bignum>("not a number");
	} catch (const std::exception&) {
	}
	return n;
}

TEST(Numeric, ValueKindsAndHashes) {
	RunCases({
	    {"FromDouble 3.0", [] { return Numeric::FromDouble(3.0); }, I64(3)},
	    {"FromDouble -0.0", [] { return Numeric::FromDouble(-0.0); }, I64(0)},
	    {"FromDouble 2.5", [] { return Numeric::FromDouble(2.5); }, D(2.5)},
	    {"FromDouble 0.1", [] { return Numeric::FromDouble(0.1); }, D(0.1)},
	    {"FromDouble just below 3", [] { return Numeric::FromDouble(2.9999999999999996); }, I64(3)},
	    // The tolerance is symmetric: just above an integer collapses as well.
	    {"FromDouble just above 3", [] { return Numeric::FromDouble(3.0000000000000004); }, I64(3)},
	    {"FromDouble 1e-17", [] { return Numeric::FromDouble(1e-17); }, I64(0)},
	    {"FromDouble -1e-17", [] { return Numeric::FromDouble(-1e-17); }, I64(0)},
	    {"FromDouble 2^63-1024", [] { return Numeric::FromDouble(9223372036854774784.0); }, I64(9223372036854774784)},
	    {"FromDouble 2^63", [] { return Numeric::FromDouble(9223372036854775808.0); }, D(9223372036854775808.0)},
	    {"FromDouble NaN", [] { return Numeric::FromDouble(kNaN); }, D(kNaN)},
	    {"FromDouble -inf", [] { return Numeric::FromDouble(-kInf); }, D(-kInf)},
	    // Negative integral values are integers like positive ones, -1 and -2 included.
	    {"FromDouble -1.0", [] { return Numeric::FromDouble(-1.0); }, I64(-1)},
	    {"FromDouble -2.0", [] { return Numeric::FromDouble(-2.0); }, I64(-2)},
	    {"FromDouble -100.0", [] { return Numeric::FromDouble(-100.0); }, I64(-100)},
	    {"FromDouble 1e15+0.125 keeps its fraction", [] { return Numeric::FromDouble(1e15 + 0.125); }, D(1e15 + 0.125)},
	    {"IsZero -0.0", [] { return D(-0.0).IsZero(); }, true},
	    {"IsZero NaN", [] { return D(kNaN).IsZero(); }, false},
	    {"IsNonZero NaN", [] { return D(kNaN).IsNonZero(); }, true},
	    {"IsZero Bignum 0", [] { return B("0").IsZero(); }, true},
	    {"IsSigned double", [] { return D(-1.5).IsSigned(); }, false},
	    {"IsSigned Bignum", [] { return B("5").IsSigned(); }, true},
	    {"IsUnsigned Bignum", [] { return B("5").IsUnsigned(); }, false},
	    {"IsUnsigned uint16", [] { return U16(5).IsUnsigned(); }, true},
	    {"IsIntegral Bignum", [] { return B("5").IsIntegral(); }, true},
	    {"IsFloatingPoint float", [] { return F(1).IsFloatingPoint(); }, true},
	    {"IsNaN float NaN", [] { return F(kFNaN).IsNaN(); }, true},
	    {"IsInfinite float NaN", [] { return F(kFNaN).IsInfinite(); }, false},
	    {"IsInfinite double inf", [] { return D(kInf).IsInfinite(); }, true},
	    {"IsNaN int", [] { return I32(0).IsNaN(); }, false},
	    {"Hash int8 -1", [] { return I8(-1).Hash() == 0xFFFFFFFFFFFFFFFFu; }, true},
	    {"Hash uint8 255", [] { return U8(255).Hash() == 255u; }, true},
	    {"Hash +0.0 and -0.0", [] { return D(0.0).Hash() == 0 && D(-0.0).Hash() == 0 && F(-0.0f).Hash() == 0; }, true},
	    {"Hash double 5", [] { return D(5.0).Hash() == std::hash<double>{}(5.0); }, true},
	    {"Hash Bignum", [] { return B("-256").Hash() == 0x0001u; }, true},
	    {"valueless IsZero", [] { return Valueless().IsZero(); }, kValueless},
	});
}

TEST(Numeric, Conversions) {
	RunCases({
	    {"ToDouble int64 2^53+1", [] { return D(I64(9007199254740993).ToDouble()); }, Narrowing("long", "double")},
	    {"ToDouble int64 min", [] { return D(I64(kI64Min).ToDouble()); }, D(-9223372036854775808.0)},
	    {"ToDouble uint64 max", [] { return D(U64(kU64Max).ToDouble()); }, Narrowing("unsigned long", "double")},
	    {"ToDouble float NaN", [] { return D(F(kFNaN).ToDouble()); }, Narrowing("float", "double")},
	    {"ToDouble double NaN", [] { return D(D(kNaN).ToDouble()); }, D(kNaN)},
	    {"ToDouble Bignum", [] { return D(B("1").ToDouble()); }, Failure{Raises::InvalidCast, "Cannot cast N4Core6BignumE to d"}},
	    {"ToFloat 0.5", [] { return F(D(0.5).ToFloat()); }, F(0.5f)},
	    {"ToFloat 0.1", [] { return F(D(0.1).ToFloat()); }, Narrowing("double", "float")},
	    {"ToFloat int 16777217", [] { return F(I32(16777217).ToFloat()); }, Narrowing("int", "float")},
	    {"ToFloat Bignum", [] { return F(B("1").ToFloat()); }, Failure{Raises::InvalidCast, "Cannot cast N4Core6BignumE to f"}},
	    {"To<uint64> -1", [] { return U64(I32(-1).To<uint64_t>()); }, Narrowing("int", "unsigned long")},
	    {"To<int64> Bignum 2^63", [] { return I64(B("9223372036854775808").To<int64_t>()); }, kOutOfRange},
	    {"PromoteToBignum", [] { return Numeric(Numeric::PromoteToBignum(kU64Max)); }, B("18446744073709551615")},
	    {"ToString 2.0", [] { return D(2.0).ToString(); }, std::string("2.0")},
	    {"ToString 2.0 Decimal", [] { return D(2.0).ToString(Hint::Decimal); }, std::string("2.0")},
	    {"ToString 2.0 unknown hint", [] { return D(2.0).ToString(static_cast<Hint>(7)); }, std::string("2.0")},
	    {"ToString 2.0 hex", [] { return D(2.0).ToString(Hint::HexUppercase); },
	     Failure{Raises::Logic, "Can't render floating point or Bignum as Hex"}},
	    {"ToString Bignum hex", [] { return B("5").ToString(Hint::HexLowercase); },
	     Failure{Raises::Logic, "Can't render floating point or Bignum as Hex"}},
	    {"ToString 255 upper", [] { return I32(255).ToString(Hint::HexUppercase); }, std::string("FF")},
	    {"ToString 255 lower", [] { return I32(255).ToString(Hint::HexLowercase); }, std::string("ff")},
	    {"ToString int8 -128 hex", [] { return I8(-128).ToString(Hint::HexUppercase); }, std::string("80")},
	    {"ToString int8 -128", [] { return I8(-128).ToString(Hint::Decimal); }, std::string("-128")},
	    {"ToString int8 -1 hex", [] { return I8(-1).ToString(Hint::HexUppercase); }, std::string("FF")},
	    {"ToString int16 -1 hex", [] { return I16(-1).ToString(Hint::HexLowercase); }, std::string("ffff")},
	    {"ToString uint64 max hex", [] { return U64(kU64Max).ToString(Hint::HexUppercase); }, std::string("FFFFFFFFFFFFFFFF")},
	    {"ToString uint8 200", [] { return U8(200).ToString(); }, std::string("200")},
	    {"ToString Bignum -5", [] { return B("-5").ToString(); }, std::string("-5")},
	    {"ToString int 100", [] { return I32(100).ToString(Hint::Decimal); }, std::string("100")},
	    {"ToString 2.5", [] { return D(2.5).ToString(); }, std::string("2.5")},
	    {"ToString 100.0", [] { return D(100.0).ToString(); }, std::string("100.0")},
	    {"ToString -0.0", [] { return D(-0.0).ToString(); }, std::string("-0.0")},
	    {"ToString float 0.1", [] { return F(0.1f).ToString(); }, std::string("0.1")},
	    // No precision is lost in text: small values and long fractions read back exactly.
	    {"ToString 1e-7", [] { return D(1e-7).ToString(); }, std::string("0.0000001")},
	    {"ToString 1.23456789", [] { return D(1.23456789).ToString(); }, std::string("1.23456789")},
	    {"ToString 0.1+0.2", [] { return D(0.1 + 0.2).ToString(); }, std::string("0.30000000000000004")},
	    {"ToString inf", [] { return D(-kInf).ToString(); }, std::string("-inf")},
	    {"ToString valueless", [] { return Valueless().ToString(); }, kValueless},
	});
}

TEST(Numeric, TextReadsBackExactly) {
	for (double v : {1e-7, 1.23456789, 1e-300, 123456789.123, -2.2250738585072014e-308, 1e300}) {
		std::string text = D(v).ToString();
		EXPECT_EQ(std::stod(text), v) << text;
	}
	for (float v : {1e-7f, 0.1f, 3.4028235e38f}) {
		std::string text = F(v).ToString();
		EXPECT_EQ(std::stof(text), v) << text;
	}
}

TEST(Numeric, UnaryOperatorsAndCompoundAssignment) {
	RunCases({
	    {"int32 += double", [] { auto v = I32(5); v += D(0.5); return v; }, D(5.5)},
	    {"uint8 += uint8", [] { auto v = U8(200); v += U8(100); return v; }, I32(300)},
	    {"int8 += int8", [] { auto v = I8(1); v += I8(1); return v; }, I32(2)},
	    {"int32 *= uint32 fails", [] { auto v = I32(-1); v *= U32(2); return v; }, Narrowing("int", "unsigned int")},
	    {"uint8 <<= uint8", [] { auto v = U8(255); v <<= U8(4); return v; }, I32(4080)},
	    {"int32 %= uint32 fails", [] { auto v = I32(-1); v %= U32(2); return v; }, Narrowing("int", "unsigned int")},
	    {"++int8 127", [] { auto v = I8(127); ++v; return v; }, I8(-128)},
	    {"--uint16 0", [] { auto v = U16(0); --v; return v; }, U16(65535)},
	    {"++Bignum", [] { auto v = B("18446744073709551615"); ++v; return v; }, B("18446744073709551616")},
	    {"--Bignum 0", [] { auto v = B("0"); --v; return v; }, B("-1")},
	    {"++double", [] { auto v = D(1.0); ++v; return v; }, kInvalidOperation},
	    {"postfix ++float", [] { auto v = F(1.0f); return v++; }, kInvalidOperation},
	    {"postfix ++int32 result", [] { auto v = I32(7); return v++; }, I32(7)},
	    {"postfix ++int32 value", [] { auto v = I32(7); v++; return v; }, I32(8)},
	    {"postfix --uint64 0", [] { auto v = U64(0); v--; return v; }, U64(kU64Max)},
	    {"-uint32", [] { return -U32(1); }, kInvalidOperation},
	    {"-int8 -128", [] { return -I8(-128); }, I8(-128)},
	    {"-int64 min", [] { return -I64(kI64Min); }, I64(kI64Min)},
	    {"-double 0", [] { return -D(0.0); }, D(-0.0)},
	    {"-Bignum 0", [] { return (-B("0")).IsSigned() && std::get<Bignum>(-B("0")).IsPositive(); }, true},
	    {"-Bignum", [] { return -B("-5"); }, B("5")},
	    {"-valueless", [] { return -Valueless(); }, kValueless},
	    {"valueless left", [] { return Valueless() + I32(1); }, kValueless},
	    {"valueless right", [] { return I32(1) < Valueless(); }, kValueless},
	    {"both valueless", [] { return Valueless() == Valueless(); }, kValueless},
	});
}

TEST(Numeric, FailedOperationLeavesOperandsUnchanged) {
	auto v = I32(-1);
	EXPECT_THROW(v *= U32(2), Numeric::NarrowingCastException);
	EXPECT_TRUE(SameNumber(v, I32(-1)));
	auto d = D(1.0);
	EXPECT_THROW(++d, Numeric::InvalidOperationException);
	EXPECT_TRUE(SameNumber(d, D(1.0)));
	auto big = B("7");
	EXPECT_THROW(big %= U8(0), std::runtime_error);
	EXPECT_TRUE(SameNumber(big, B("7")));
	auto p = I32(3);
	EXPECT_THROW(p.PowAssign(B("2")), Numeric::InvalidCastException);
	EXPECT_TRUE(SameNumber(p, I32(3)));
}

uint32_t ModularPower(uint32_t base, uint32_t exponent) {
	uint32_t result = 1;
	for (uint64_t bit = uint64_t{1} << 31; bit; bit >>= 1) {
		result *= result;
		if (exponent & bit)
			result *= base;
	}
	return result;
}

TEST(Numeric, Power) {
	RunCases({
	    {"Bignum ^ 0", [] { return Numeric::Pow(B("7"), I32(0)); }, I32(1)},
	    {"NaN ^ 0", [] { return Numeric::Pow(D(kNaN), I32(0)); }, I32(1)},
	    {"valueless ^ 0", [] { return Numeric::Pow(Valueless(), I32(0)); }, I32(1)},
	    {"2 ^ 3", [] { return Numeric::Pow(I32(2), I32(3)); }, I32(8)},
	    {"uint8 3 ^ uint8 2", [] { return Numeric::Pow(U8(3), U8(2)); }, I32(9)},
	    {"2.0 ^ 3", [] { return Numeric::Pow(D(2.0), I32(3)); }, D(8.0)},
	    {"Bignum 10 ^ 3", [] { return Numeric::Pow(B("10"), I32(3)); }, B("1000")},
	    {"Bignum 2 ^ 100", [] { return Numeric::Pow(B("2"), I64(100)); }, B("1267650600228229401496703205376")},
	    {"2 ^ -2", [] { return Numeric::Pow(I32(2), I32(-2)); }, D(0.25)},
	    {"2 ^ 0.5", [] { return Numeric::Pow(I32(2), D(0.5)); }, D(1.4142135623730951)},
	    {"4 ^ -0.5", [] { return Numeric::Pow(I32(4), D(-0.5)); }, D(0.5)},
	    {"2 ^ -2.5", [] { return Numeric::Pow(I32(2), D(-2.5)); }, D(0.1767766952966369)},
	    {"2 ^ 0.5f", [] { return Numeric::Pow(I32(2), F(0.5f)); }, F(1.4142135f)},
	    {"2 ^ -1.0f", [] { return Numeric::Pow(I32(2), F(-1.0f)); }, F(0.5f)},
	    {"2 ^ NaN", [] { return Numeric::Pow(I32(2), D(kNaN)); }, I32(1)},
	    {"2 ^ Bignum", [] { return Numeric::Pow(I32(2), B("3")); }, Failure{Raises::InvalidCast, "Cannot cast N4Core6BignumE to d"}},
	    {"Bignum ^ -1", [] { return Numeric::Pow(B("10"), I32(-1)); }, Failure{Raises::InvalidCast, "Cannot cast N4Core6BignumE to d"}},
	    {"int64 ^ 2 wraps", [] { return Numeric::Pow(I64(4294967296), I32(2)); }, I64(0)},
	    // Exponents the count cannot reach are refused at once instead of looping.
	    {"2 ^ 2^31", [] { return Numeric::Pow(I32(2), D(2147483648.0)); }, Failure{Raises::InvalidOperation, "Exponent too large"}},
	    {"2 ^ -inf", [] { return Numeric::Pow(I32(2), D(-kInf)); }, Failure{Raises::InvalidOperation, "Exponent too large"}},
	    {"Bignum 2 ^ 2^21", [] { return Numeric::Pow(B("2"), I32(1 << 21)); }, Failure{Raises::InvalidOperation, "Exponent too large"}},
	    {"-1 ^ (2^31-1)", [] { return Numeric::Pow(I32(-1), I32(kI32Max)); }, I32(-1)},
	    {"3 ^ (2^31-1) wraps", [] { return Numeric::Pow(U32(3), I32(kI32Max)); }, U32(ModularPower(3, kI32Max))},
	    {"1.000001 ^ (2^31-1)", [] { return Numeric::Pow(D(1.000001), I32(kI32Max)).IsInfinite(); }, true},
	    {"PowAssign", [] { auto v = I32(3); v.PowAssign(I32(3)); return v; }, I32(27)},
	});
}

TEST(Numeric, Comparisons) {
	RunCases({
	    {"int32 -1 == uint16 65535", [] { return I32(-1) == U16(65535); }, false},
	    {"int32 -1 < uint16 65535", [] { return I32(-1) < U16(65535); }, true},
	    {"uint16 65535 < int16 -1", [] { return U16(65535) < I16(-1); }, false},
	    {"int8 -1 < uint8 255", [] { return I8(-1) < U8(255); }, true},
	    {"uint8 255 == int8 -1", [] { return U8(255) == I8(-1); }, false},
	    {"int64 -1 < uint32 max", [] { return I64(-1) < U32(kU32Max); }, true},
	    {"int32 -1 == uint32 max", [] { return I32(-1) == U32(kU32Max); }, Narrowing("int", "unsigned int")},
	    {"uint32 max > int32 -1", [] { return U32(kU32Max) > I32(-1); }, Narrowing("int", "unsigned int")},
	    {"int64 -1 != uint64 max", [] { return I64(-1) != U64(kU64Max); }, Narrowing("long", "unsigned long")},
	    {"int8 -1 < uint64 0", [] { return I8(-1) < U64(0); }, Narrowing("signed char", "unsigned long")},
	    {"int16 -1 >= uint32 0", [] { return I16(-1) >= U32(0); }, Narrowing("short", "unsigned int")},
	    {"int64 5 < uint64 2^63", [] { return I64(5) < U64(9223372036854775808u); }, true},
	    {"uint64 max > int64 0", [] { return U64(kU64Max) > I64(0); }, true},
	    {"uint64 2^53+1 == double", [] { return U64(9007199254740993u) == D(9007199254740992.0); },
	     Narrowing("unsigned long", "double")},
	    {"uint64 2^63 == double 2^63", [] { return U64(9223372036854775808u) == D(9223372036854775808.0); }, true},
	    {"uint64 2^63+2^11 <= double", [] { return U64(9223372036854777856u) <= D(9223372036854777856.0); }, true},
	    {"int64 2^53+1 < 1e300", [] { return I64(9007199254740993) < D(1e300); }, Narrowing("long", "double")},
	    {"int64 min == -2^63", [] { return I64(kI64Min) == D(-9223372036854775808.0); }, true},
	    {"inf > int64 max", [] { return D(kInf) > I64(kI64Max); }, Narrowing("long", "double")},
	    {"-inf < int64 min", [] { return D(-kInf) < I64(kI64Min); }, true},
	    {"int32 2^24 == float", [] { return I32(16777216) == F(16777216.0f); }, true},
	    {"int32 2^24+1 == float", [] { return I32(16777217) == F(16777216.0f); }, Narrowing("int", "float")},
	    {"int32 max > float 0", [] { return I32(kI32Max) > F(0.0f); }, Narrowing("int", "float")},
	    {"uint32 max == float 0", [] { return U32(kU32Max) == F(0.0f); }, Narrowing("unsigned int", "float")},
	    {"uint32 2^31 == float 2^31", [] { return U32(2147483648u) == F(2147483648.0f); }, true},
	    {"int64 max > float 1", [] { return I64(kI64Max) > F(1.0f); }, Narrowing("long", "float")},
	    {"int64 min == float -2^63", [] { return I64(kI64Min) == F(-9223372036854775808.0f); }, true},
	    {"float inf > uint64 max", [] { return F(HUGE_VALF) > U64(kU64Max); }, Narrowing("unsigned long", "float")},
	    {"int16 min == float", [] { return I16(-32768) == F(-32768.0f); }, true},
	    {"int32 max == double", [] { return I32(kI32Max) == D(2147483647.0); }, true},
	    {"uint32 max == double", [] { return U32(kU32Max) == D(4294967295.0); }, true},
	    {"float 0.1 == double 0.1", [] { return F(0.1f) == D(0.1); }, false},
	    {"float 0.5 == double 0.5", [] { return F(0.5f) == D(0.5); }, true},
	    {"float NaN == double", [] { return F(kFNaN) == D(1.0); }, Narrowing("float", "double")},
	    {"double >= float NaN", [] { return D(1.0) >= F(kFNaN); }, Narrowing("float", "double")},
	    {"double NaN == float", [] { return D(kNaN) == F(1.0f); }, false},
	    {"double NaN != float", [] { return D(kNaN) != F(1.0f); }, true},
	    {"NaN == NaN", [] { return D(kNaN) == D(kNaN); }, false},
	    {"NaN != NaN", [] { return D(kNaN) != D(kNaN); }, true},
	    {"NaN < NaN", [] { return D(kNaN) < D(kNaN); }, false},
	    {"NaN >= NaN", [] { return D(kNaN) >= D(kNaN); }, false},
	    {"float NaN < int 1", [] { return F(kFNaN) < I32(1); }, false},
	    {"-0.0 == uint8 0", [] { return D(-0.0) == U8(0); }, true},
	    {"float -0.0 < 0.0", [] { return F(-0.0f) < D(0.0); }, false},
	    {"Bignum == double", [] { return B("5") == D(5.0); }, kInvalidOperation},
	    {"double != Bignum", [] { return D(5.0) != B("5"); }, kInvalidOperation},
	    {"Bignum < float", [] { return B("1") < F(2.0f); }, kInvalidOperation},
	    {"Bignum -1 < uint64 0", [] { return B("-1") < U64(0); }, true},
	    {"Bignum 2^64 > uint64 max", [] { return B("18446744073709551616") > U64(kU64Max); }, true},
	    {"int64 min == Bignum", [] { return I64(kI64Min) == B("-9223372036854775808"); }, true},
	    {"Bignum 2^100 > 2^100-1",
	     [] { return B("1267650600228229401496703205376") > B("1267650600228229401496703205375"); }, true},
	    {"int8 == int8", [] { return I8(-3) == I8(-3); }, true},
	});
}

TEST(Numeric, Arithmetic) {
	RunCases({
	    {"int8 + int8", [] { return I8(100) + I8(100); }, I32(200)},
	    {"uint8 - uint8", [] { return U8(200) - U8(201); }, I32(-1)},
	    {"uint16 * uint16", [] { return U16(65535) * U16(65535); }, I32(-131071)},
	    {"int32 max + 1", [] { return I32(kI32Max) + I32(1); }, I32(kI32Min)},
	    {"uint64 0 - 1", [] { return U64(0) - U64(1); }, U64(kU64Max)},
	    {"int64 min * -1", [] { return I64(kI64Min) * I64(-1); }, I64(kI64Min)},
	    {"uint32 + int64", [] { return U32(5) + I64(-7); }, I64(-2)},
	    {"int16 - uint16", [] { return I16(-5) - U16(3); }, I32(-8)},
	    {"int32 -1 + uint32", [] { return I32(-1) + U32(5); }, Narrowing("int", "unsigned int")},
	    {"int8 -1 * uint64", [] { return I8(-1) * U64(2); }, Narrowing("signed char", "unsigned long")},
	    {"uint32 / int8 -1", [] { return U32(7) / I8(-1); }, Narrowing("signed char", "unsigned int")},
	    {"uint64 max / 3", [] { return U64(kU64Max) / I32(3); }, U64(6148914691236517205u)},
	    {"uint64 max / -3", [] { return U64(kU64Max) / I32(-3); }, Narrowing("int", "unsigned long")},
	    {"int64 2^53 + 0.0", [] { return I64(9007199254740992) + D(0.0); }, D(9007199254740992.0)},
	    {"int64 2^53+1 + 0.0", [] { return I64(9007199254740993) + D(0.0); }, Narrowing("long", "double")},
	    {"int64 min + 0.0", [] { return I64(kI64Min) + D(0.0); }, D(-9223372036854775808.0)},
	    {"uint64 2^63 + 0.0", [] { return U64(9223372036854775808u) + D(0.0); }, D(9223372036854775808.0)},
	    {"uint64 max + 0.0", [] { return U64(kU64Max) + D(0.0); }, Narrowing("unsigned long", "double")},
	    {"int32 2^24 + 0f", [] { return I32(16777216) + F(0.0f); }, F(16777216.0f)},
	    {"int32 2^24+1 + 0f", [] { return I32(16777217) + F(0.0f); }, Narrowing("int", "float")},
	    {"int32 max + 0f", [] { return I32(kI32Max) + F(0.0f); }, Narrowing("int", "float")},
	    {"uint32 max + 0f", [] { return U32(kU32Max) + F(0.0f); }, Narrowing("unsigned int", "float")},
	    {"int16 min + 0.5f", [] { return I16(-32768) + F(0.5f); }, F(-32767.5f)},
	    {"float NaN + double", [] { return F(kFNaN) + D(1.0); }, Narrowing("float", "double")},
	    {"double NaN + float", [] { return D(kNaN) + F(1.0f); }, D(kNaN)},
	    {"float NaN + float", [] { return F(kFNaN) + F(1.0f); }, F(kFNaN)},
	    {"float inf + double", [] { return F(HUGE_VALF) + D(1.0); }, D(kInf)},
	    {"float 1 + 1e-8f", [] { return F(1.0f) + F(1e-8f); }, F(1.0f)},
	    {"double 1 + 1e-8f", [] { return D(1.0) + F(1e-8f); }, D(1.0 + static_cast<double>(1e-8f))},
	    {"-7 / 2", [] { return I32(-7) / I32(2); }, I32(-3)},
	    {"7 / -2", [] { return I32(7) / I32(-2); }, I32(-3)},
	    {"int8 -128 / -1", [] { return I8(-128) / I8(-1); }, I32(128)},
	    {"1 / 0.0", [] { return D(1.0) / D(0.0); }, D(kInf)},
	    {"1 / -0.0", [] { return D(1.0) / D(-0.0); }, D(-kInf)},
	    {"0 / 0.0", [] { return D(0.0) / D(0.0); }, D(kNaN)},
	    {"float 5 / int16 0", [] { return F(5.0f) / I16(0); }, F(HUGE_VALF)},
	    // Integer division by zero raises; the quotient of the most negative value by -1 wraps.
	    {"int32 / 0", [] { return I32(5) / I32(0); }, kDivisionByZero},
	    {"uint8 / uint8 0", [] { return U8(1) / U8(0); }, kDivisionByZero},
	    {"uint64 / int8 0", [] { return U64(1) / I8(0); }, kDivisionByZero},
	    {"int32 min / -1", [] { return I32(kI32Min) / I32(-1); }, I32(kI32Min)},
	    {"int32 min / int16 -1", [] { return I32(kI32Min) / I16(-1); }, I32(kI32Min)},
	    {"int64 min / int8 -1", [] { return I64(kI64Min) / I8(-1); }, I64(kI64Min)},
	    {"Bignum + double", [] { return B("1") + D(1.0); }, kInvalidOperation},
	    {"double * Bignum", [] { return D(1.0) * B("1"); }, kInvalidOperation},
	    {"Bignum / int32", [] { return B("1") / I32(1); }, kInvalidOperation},
	    {"int8 / Bignum", [] { return I8(1) / B("1"); }, kInvalidOperation},
	    {"Bignum / Bignum", [] { return B("1") / B("1"); }, kInvalidOperation},
	    {"int64 - Bignum", [] { return I64(5) - B("7"); }, B("-2")},
	    {"Bignum - uint8", [] { return B("7") - U8(5); }, B("2")},
	    {"Bignum * uint64 max", [] { return B("-2") * U64(kU64Max); }, B("-36893488147419103230")},
	});
}

TEST(Numeric, IntegerAndBitwise) {
	RunCases({
	    {"7 % 3", [] { return I32(7) % I32(3); }, I32(1)},
	    {"-7 % 3", [] { return I32(-7) % I32(3); }, I32(-1)},
	    {"7 % -3", [] { return I32(7) % I32(-3); }, I32(1)},
	    {"-7 % -3", [] { return I32(-7) % I32(-3); }, I32(-1)},
	    {"uint8 % uint8", [] { return U8(200) % U8(7); }, I32(4)},
	    {"int8 -128 % -1", [] { return I8(-128) % I8(-1); }, I32(0)},
	    {"int16 min % -1", [] { return I16(-32768) % I16(-1); }, I32(0)},
	    {"int32 min % int64 -1", [] { return I32(kI32Min) % I64(-1); }, I64(0)},
	    {"int32 min % int32 -1", [] { return I32(kI32Min) % I32(-1); }, I32(0)},
	    {"int64 min % int8 -1", [] { return I64(kI64Min) % I8(-1); }, I64(0)},
	    {"int32 % 0", [] { return I32(5) % I32(0); }, kDivisionByZero},
	    {"uint64 % uint8 0", [] { return U64(5) % U8(0); }, kDivisionByZero},
	    {"int64 -7 % uint32 3", [] { return I64(-7) % U32(3); }, I64(-1)},
	    {"uint32 max % int64 -10", [] { return U32(kU32Max) % I64(-10); }, I64(5)},
	    {"uint32 max % int32 7", [] { return U32(kU32Max) % I32(7); }, U32(3)},
	    {"uint32 % int32 -1", [] { return U32(7) % I32(-1); }, Narrowing("int", "unsigned int")},
	    {"int32 -1 % uint32", [] { return I32(-1) % U32(5); }, Narrowing("int", "unsigned int")},
	    {"uint16 % int8 -7", [] { return U16(65535) % I8(-7); }, I32(1)},
	    {"uint64 max % uint8 10", [] { return U64(kU64Max) % U8(10); }, U64(5)},
	    {"uint64 % int32 3", [] { return U64(10) % I32(3); }, U64(1)},
	    {"uint64 % int32 -3", [] { return U64(10) % I32(-3); }, Narrowing("int", "unsigned long")},
	    {"int32 -1 & uint16", [] { return I32(-1) & U16(255); }, I32(255)},
	    {"uint8 & int8 -1", [] { return U8(255) & I8(-1); }, I32(255)},
	    {"int8 -1 | uint8 0", [] { return I8(-1) | U8(0); }, I32(-1)},
	    {"int16 min | uint16 1", [] { return I16(-32768) | U16(1); }, I32(-32767)},
	    {"uint8 ^ uint8", [] { return U8(240) ^ U8(255); }, I32(15)},
	    {"uint32 ^ uint64", [] { return U32(1) ^ U64(3); }, U64(2)},
	    {"uint64 & uint16", [] { return U64(65280) & U16(4080); }, U64(3840)},
	    {"uint32 max | int64", [] { return U32(kU32Max) | I64(-4294967296); }, I64(-1)},
	    {"int16 -2 & uint32", [] { return I16(-2) & U32(65535); }, Narrowing("short", "unsigned int")},
	    {"int64 -1 ^ uint64", [] { return I64(-1) ^ U64(0); }, Narrowing("long", "unsigned long")},
	    {"uint64 ^ int64 -1", [] { return U64(0) ^ I64(-1); }, Narrowing("long", "unsigned long")},
	    {"1 << 31", [] { return I32(1) << I32(31); }, I32(kI32Min)},
	    {"1 << 32", [] { return I32(1) << I32(32); }, I32(1)},
	    {"1 << -1", [] { return I32(1) << I32(-1); }, I32(kI32Min)},
	    {"int16 1 << -1", [] { return I16(1) << I16(-1); }, I32(kI32Min)},
	    {"int64 1 << -1", [] { return I64(1) << I32(-1); }, I64(kI64Min)},
	    {"int32 1 << int64 40", [] { return I32(1) << I64(40); }, I64(1099511627776)},
	    {"int64 3 << uint8 200", [] { return I64(3) << U8(200); }, I64(768)},
	    {"int32 1 << uint8 200", [] { return I32(1) << U8(200); }, I32(256)},
	    {"uint8 1 << uint8 8", [] { return U8(1) << U8(8); }, I32(256)},
	    {"uint8 1 << uint8 33", [] { return U8(1) << U8(33); }, I32(2)},
	    {"uint8 255 << 4", [] { return U8(255) << U8(4); }, I32(4080)},
	    {"uint16 max << 16", [] { return U16(65535) << U16(16); }, I32(-65536)},
	    {"-1 << 4", [] { return I32(-1) << I32(4); }, I32(-16)},
	    {"int8 -1 << 7", [] { return I8(-1) << I8(7); }, I32(-128)},
	    {"uint32 1 << 32", [] { return U32(1) << U32(32); }, U32(1)},
	    {"uint64 1 << 63", [] { return U64(1) << U64(63); }, U64(9223372036854775808u)},
	    {"uint64 1 << 64", [] { return U64(1) << U64(64); }, U64(1)},
	    {"uint64 1 << int8 3", [] { return U64(1) << I8(3); }, U64(8)},
	    {"uint64 1 << int8 -3", [] { return U64(1) << I8(-3); }, Narrowing("signed char", "unsigned long")},
	    {"int64 -1 << uint64 1", [] { return I64(-1) << U64(1); }, Narrowing("long", "unsigned long")},
	    {"-16 >> 2", [] { return I32(-16) >> I32(2); }, I32(-4)},
	    {"-1 >> 40", [] { return I32(-1) >> I32(40); }, I32(-1)},
	    {"int8 -128 >> uint8 1", [] { return I8(-128) >> U8(1); }, I32(-64)},
	    {"int32 min >> 31", [] { return I32(kI32Min) >> U8(31); }, I32(-1)},
	    {"uint32 2^31 >> 31", [] { return U32(2147483648u) >> U8(31); }, U32(1)},
	    {"int64 min >> 63", [] { return I64(kI64Min) >> I64(63); }, I64(-1)},
	    {"int64 1 >> -1", [] { return I64(1) >> I64(-1); }, I64(0)},
	    {"uint32 >> int8 2", [] { return U32(4294967280u) >> I8(2); }, U32(1073741820u)},
	    {"uint64 2^63 >> 63", [] { return U64(9223372036854775808u) >> U64(63); }, U64(1)},
	    {"uint32 1 >> uint64 64", [] { return U32(1) >> U64(64); }, U64(1)},
	    {"uint32 2^31 >> int64 31", [] { return U32(2147483648u) >> I64(31); }, I64(1)},
	    {"uint16 >> int32 -1", [] { return U16(65535) >> I32(-1); }, I32(0)},
	    {"-8 >> uint16 1", [] { return I32(-8) >> U16(1); }, I32(-4)},
	    {"-8 >> uint32 1", [] { return I32(-8) >> U32(1); }, Narrowing("int", "unsigned int")},
	    {"int64 -7 % Bignum 3", [] { return I64(-7) % B("3"); }, B("-1")},
	    {"Bignum 7 % int32 -3", [] { return B("7") % I32(-3); }, B("1")},
	    {"uint8 7 % Bignum 4", [] { return U8(7) % B("4"); }, B("3")},
	    {"Bignum % 0", [] { return B("7") % U8(0); }, Failure{Raises::Runtime, "BN_mod failed, error 0x", true}},
	    {"Bignum 1 << 100", [] { return B("1") << I64(100); }, B("1267650600228229401496703205376")},
	    {"int64 1 << Bignum 64", [] { return I64(1) << B("64"); }, B("18446744073709551616")},
	    {"int64 -5 >> Bignum 1", [] { return I64(-5) >> B("1"); }, B("-2")},
	    {"int64 -5 >> int64 1", [] { return I64(-5) >> I64(1); }, I64(-3)},
	    {"Bignum << -1", [] { return B("1") << I32(-1); }, Failure{Raises::InvalidArgument, "n needs to be a positive value"}},
	    {"uint8 << Bignum 2^40", [] { return U8(1) << B("1099511627776"); }, kOutOfRange},
	    {"Bignum ^ int32", [] { return B("1") ^ I32(1); }, kInvalidOperation},
	    {"int8 & Bignum", [] { return I8(1) & B("1"); }, kInvalidOperation},
	    {"Bignum | Bignum", [] { return B("1") | B("1"); }, kInvalidOperation},
	    {"double % int32", [] { return D(5.0) % I32(2); }, kInvalidOperation},
	    {"int32 % float", [] { return I32(5) % F(2.0f); }, kInvalidOperation},
	    {"float << int32", [] { return F(1.0f) << I32(1); }, kInvalidOperation},
	    {"uint8 | double", [] { return U8(1) | D(0.0); }, kInvalidOperation},
	    {"Bignum >> double", [] { return B("1") >> D(1.0); }, kInvalidOperation},
	});
}

enum class FrameKind : uint16_t { A = 1 };

TEST(Numeric, NarrowingCasts) {
	using Core::NumericHelper::NarrowingCast;
	RunCases({
	    {"int32 -1 to uint32", [] { return U32(NarrowingCast<uint32_t>(int32_t{-1})); }, Narrowing("int", "unsigned int")},
	    {"int32 5 to uint32", [] { return U32(NarrowingCast<uint32_t>(int32_t{5})); }, U32(5)},
	    {"uint32 max to int32", [] { return I32(NarrowingCast<int32_t>(kU32Max)); }, Narrowing("unsigned int", "int")},
	    {"uint64 2^63 to int64", [] { return I64(NarrowingCast<int64_t>(uint64_t{1} << 63)); }, Narrowing("unsigned long", "long")},
	    {"uint64 2^63-1 to int64", [] { return I64(NarrowingCast<int64_t>(uint64_t{kI64Max})); }, I64(kI64Max)},
	    {"double 2.5 to int32", [] { return I32(NarrowingCast<int32_t>(2.5)); }, Narrowing("double", "int")},
	    {"double -0.0 to uint32", [] { return U32(NarrowingCast<uint32_t>(-0.0)); }, U32(0)},
	    {"double 2^32-1 to uint32", [] { return U32(NarrowingCast<uint32_t>(4294967295.0)); }, U32(kU32Max)},
	    {"double 2^32 to uint32", [] { return U32(NarrowingCast<uint32_t>(4294967296.0)); }, Narrowing("double", "unsigned int")},
	    {"double -1 to uint8", [] { return U8(NarrowingCast<uint8_t>(-1.0)); }, Narrowing("double", "unsigned char")},
	    {"double -0.5 to uint8", [] { return U8(NarrowingCast<uint8_t>(-0.5)); }, Narrowing("double", "unsigned char")},
	    {"double 1e20 to int64", [] { return I64(NarrowingCast<int64_t>(1e20)); }, Narrowing("double", "long")},
	    {"double 2^63 to int64", [] { return I64(NarrowingCast<int64_t>(9223372036854775808.0)); }, Narrowing("double", "long")},
	    {"double -2^63 to int64", [] { return I64(NarrowingCast<int64_t>(-9223372036854775808.0)); }, I64(kI64Min)},
	    {"double 2^64 to uint64", [] { return U64(NarrowingCast<uint64_t>(18446744073709551616.0)); }, Narrowing("double", "unsigned long")},
	    {"double inf to int16", [] { return I16(NarrowingCast<int16_t>(kInf)); }, Narrowing("double", "short")},
	    {"float NaN to int8", [] { return I8(NarrowingCast<int8_t>(kFNaN)); }, Narrowing("float", "signed char")},
	    {"double NaN to uint64", [] { return U64(NarrowingCast<uint64_t>(kNaN)); }, Narrowing("double", "unsigned long")},
	    {"float NaN to double", [] { return D(NarrowingCast<double>(kFNaN)); }, Narrowing("float", "double")},
	    {"double NaN to float", [] { return F(NarrowingCast<float>(kNaN)); }, Narrowing("double", "float")},
	    {"double inf to float", [] { return F(NarrowingCast<float>(kInf)); }, F(HUGE_VALF)},
	    {"double 1e300 to float", [] { return F(NarrowingCast<float>(1e300)); }, Narrowing("double", "float")},
	    {"int32 2^24 to float", [] { return F(NarrowingCast<float>(int32_t{16777216})); }, F(16777216.0f)},
	    {"int32 2^24+1 to float", [] { return F(NarrowingCast<float>(int32_t{16777217})); }, Narrowing("int", "float")},
	    {"uint64 max to float", [] { return F(NarrowingCast<float>(kU64Max)); }, Narrowing("unsigned long", "float")},
	    {"int64 2^53+1 to double", [] { return D(NarrowingCast<double>(int64_t{9007199254740993})); }, Narrowing("long", "double")},
	    {"int64 max to double", [] { return D(NarrowingCast<double>(kI64Max)); }, Narrowing("long", "double")},
	    {"int64 min to double", [] { return D(NarrowingCast<double>(kI64Min)); }, D(-9223372036854775808.0)},
	    {"Bignum 2^32 to uint32", [] { return U32(NarrowingCast<uint32_t>(Bignum("4294967296"))); }, kOutOfRange},
	    {"Bignum -1 to uint8", [] { return U8(NarrowingCast<uint8_t>(Bignum("-1"))); }, kOutOfRange},
	    {"Bignum -5 to int32", [] { return I32(NarrowingCast<int32_t>(Bignum("-5"))); }, I32(-5)},
	    {"int8 -5 to Bignum", [] { return Numeric(NarrowingCast<Bignum>(int8_t{-5})); }, B("-5")},
	    {"uint64 max to Bignum", [] { return Numeric(NarrowingCast<Bignum>(kU64Max)); }, B("18446744073709551615")},
	    {"double 70000 to enum", [] { return U16(static_cast<uint16_t>(NarrowingCast<FrameKind>(70000.0))); },
	     Narrowing("double", "(anonymous namespace)::FrameKind")},
	    {"int32 1 to enum", [] { return U16(static_cast<uint16_t>(NarrowingCast<FrameKind>(int32_t{1}))); }, U16(1)},
	    {"default text", [] { return std::string(Numeric::NarrowingCastException().what()); }, std::string("Narrowing cast")},
	});
}

TEST(Numeric, CopyMoveAndValueless) {
	auto a = B("123456789012345678901234567890");
	{
		auto b = I32(1);
		b = a;
		std::get<Bignum>(b) += Bignum(1);
		EXPECT_TRUE(SameNumber(a, B("123456789012345678901234567890")));
		EXPECT_TRUE(SameNumber(b, B("123456789012345678901234567891")));
	}
	EXPECT_EQ(a.ToString(), "123456789012345678901234567890");

	// Copy assignment from a valueless value raises and leaves the target alone.
	auto target = I16(4);
	const Numeric empty = Valueless();
	ASSERT_TRUE(empty.valueless_by_exception());
	EXPECT_THROW(target = empty, std::bad_variant_access);
	EXPECT_TRUE(SameNumber(target, I16(4)));
	// Copy construction and move assignment carry the valueless state without raising.
	Numeric copy(empty);
	EXPECT_TRUE(copy.valueless_by_exception());
	auto holder = B("5");
	holder = Valueless();
	EXPECT_TRUE(holder.valueless_by_exception());
	holder = U8(3);
	EXPECT_TRUE(SameNumber(holder, U8(3)));
}

TEST(Numeric, ProtobufRoundTrip) {
	struct Row {
		Numeric value;
		Numeric back;
	};
	const Row rows[] = {
	    {D(-2.5), D(-2.5)},           {D(kNaN), D(kNaN)},
	    {F(0.5f), D(0.5)},            {I64(kI64Min), I64(kI64Min)},
	    {I32(-7), I64(-7)},           {I16(-300), I64(-300)},
	    {I8(-1), I64(-1)},            {U64(kU64Max), U64(kU64Max)},
	    {U32(kU32Max), U64(kU32Max)}, {U16(65535), U64(65535)},
	    {U8(200), U64(200)},          {B("-1180591620717411303424"), B("-1180591620717411303424")},
	};
	for (const auto& row : rows) {
		auto message = row.value.ToProtobuf();
		std::string wire;
		ASSERT_TRUE(message.SerializeToString(&wire));
		morvadelle::tarqo::rpc::Core::Numeric parsed;
		ASSERT_TRUE(parsed.ParseFromString(wire));
		Numeric back = Numeric::FromProtobuf(parsed);
		EXPECT_TRUE(SameNumber(back, row.back)) << Describe(row.value) << " came back as " << Describe(back);
	}
	using Message = morvadelle::tarqo::rpc::Core::Numeric;
	EXPECT_EQ(I8(-1).ToProtobuf().Value_case(), Message::kSignedInt);
	EXPECT_EQ(I8(-1).ToProtobuf().signedint(), -1);
	EXPECT_EQ(U16(65535).ToProtobuf().unsignedint(), 65535u);
	EXPECT_EQ(B("-5").ToProtobuf().bignum(), "-5");
	RunCases({
	    {"float NaN", [] { return D(F(kFNaN).ToProtobuf().floatingpoint()); }, Narrowing("float", "double")},
	    {"empty message", [] { return Numeric::FromProtobuf(Message()); },
	     Failure{Raises::Runtime, "Unexpected type in Numeric deserialization"}},
	    {"bad Bignum text",
	     [] {
		     Message m;
		     m.set_bignum("12x");
		     return Numeric::FromProtobuf(m);
	     },
	     Failure{Raises::InvalidArgument, "Cannot initialize with non-numerical values"}},
	});
}

// Ordered containers keyed by numbers: a total order by value that never raises, NaN last.
TEST(Numeric, ContainerKeyOrder) {
	std::map<Numeric, int> map;
	const Numeric keys[] = {D(kNaN),
	                        I32(1),
	                        U64(kU64Max),
	                        D(1e300),
	                        B("-1267650600228229401496703205376"),
	                        I64(9007199254740993),
	                        D(9007199254740992.0),
	                        F(kFNaN),
	                        D(-kInf),
	                        B("18446744073709551616"),
	                        I32(-1),
	                        D(18446744073709551616.0),
	                        F(-0.5f)};
	int i = 0;
	for (const auto& key : keys)
		map.emplace(key, i++);
	// 1.0 finds the int32 1 key; the two NaNs are one key, as are 2^64 as Bignum and double.
	EXPECT_EQ(map.count(D(1.0)), 1u);
	EXPECT_EQ(map.at(D(1.0)), 1);
	EXPECT_EQ(map.size(), std::size(keys) - 2);
	std::vector<std::string> order;
	for (const auto& [key, value] : map)
		order.push_back(key.ToString());
	const std::vector<std::string> expected = {"-inf", "-1267650600228229401496703205376", "-1", "-0.5",
	                                           "1",    "9007199254740992.0",               "9007199254740993",
	                                           "18446744073709551615",
	                                           "18446744073709551616",
	                                           std::string(D(1e300).ToString()),
	                                           "nan"};
	EXPECT_EQ(order, expected);
	std::set<Numeric> set{D(-0.0), U8(0), B("0"), F(0.0f)};
	EXPECT_EQ(set.size(), 1u);
	EXPECT_TRUE(std::less<Numeric>{}(B("-18446744073709551617"), D(-18446744073709551616.0)));
	EXPECT_TRUE(std::less<Numeric>{}(D(36893488147419103232.0), B("36893488147419103233")));
	EXPECT_FALSE(std::less<Numeric>{}(B("36893488147419103232"), D(36893488147419103232.0)));
}

} // namespace
