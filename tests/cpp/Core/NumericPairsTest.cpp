// Every pair of the eleven kinds under every binary operator: the result kind and value, or
// the documented refusal. Built from the promotion rules written out independently here.
#include "NumericCases.h"

#include <limits>

using namespace numeric_test;

namespace {

enum Kind { kDouble, kFloat, kInt64, kInt32, kInt16, kInt8, kUInt64, kUInt32, kUInt16, kUInt8, kBignum };

Numeric Sample(int kind, int64_t v) {
	switch (kind) {
	case kDouble: return D(static_cast<double>(v));
	case kFloat: return F(static_cast<float>(v));
	case kInt64: return I64(v);
	case kInt32: return I32(static_cast<int32_t>(v));
	case kInt16: return I16(static_cast<int16_t>(v));
	case kInt8: return I8(static_cast<int8_t>(v));
	case kUInt64: return U64(static_cast<uint64_t>(v));
	case kUInt32: return U32(static_cast<uint32_t>(v));
	case kUInt16: return U16(static_cast<uint16_t>(v));
	case kUInt8: return U8(static_cast<uint8_t>(v));
	default: return Numeric(Bignum(v));
	}
}

bool IsFloating(int k) { return k == kDouble || k == kFloat; }
bool IsFixedSigned(int k) { return k >= kInt64 && k <= kInt8; }
bool IsUnsigned(int k) { return k >= kUInt64 && k <= kUInt8; }

// The result kind of two fixed-width integer kinds (rows: left, columns: right), in the order
// int64 int32 int16 int8 uint64 uint32 uint16 uint8.
constexpr int kIntegerResult[8][8] = {
    {kInt64, kInt64, kInt64, kInt64, kUInt64, kInt64, kInt64, kInt64},
    {kInt64, kInt32, kInt32, kInt32, kUInt64, kUInt32, kInt32, kInt32},
    {kInt64, kInt32, kInt32, kInt32, kUInt64, kUInt32, kInt32, kInt32},
    {kInt64, kInt32, kInt32, kInt32, kUInt64, kUInt32, kInt32, kInt32},
    {kUInt64, kUInt64, kUInt64, kUInt64, kUInt64, kUInt64, kUInt64, kUInt64},
    {kInt64, kUInt32, kUInt32, kUInt32, kUInt64, kUInt32, kUInt32, kUInt32},
    {kInt64, kInt32, kInt32, kInt32, kUInt64, kUInt32, kInt32, kInt32},
    {kInt64, kInt32, kInt32, kInt32, kUInt64, kUInt32, kInt32, kInt32},
};

int ResultKind(int l, int r) {
	if (l == kBignum || r == kBignum)
		return kBignum;
	if (l == kDouble || r == kDouble)
		return kDouble;
	if (l == kFloat || r == kFloat)
		return kFloat;
	return kIntegerResult[l - kInt64][r - kInt64];
}

enum class Domain { Arithmetic, Division, Remainder, Bitwise, Shift, Comparison };

struct Operator {
	const char* name;
	Domain domain;
	std::function<Outcome(const Numeric&, const Numeric&)> apply;
	std::function<int64_t(int64_t, int64_t, bool bignumResult)> expected;
};

const std::vector<Operator>& Operators() {
	static const std::vector<Operator> ops = {
	    {"+", Domain::Arithmetic, [](auto& a, auto& b) { return a + b; }, [](int64_t a, int64_t b, bool) { return a + b; }},
	    {"-", Domain::Arithmetic, [](auto& a, auto& b) { return a - b; }, [](int64_t a, int64_t b, bool) { return a - b; }},
	    {"*", Domain::Arithmetic, [](auto& a, auto& b) { return a * b; }, [](int64_t a, int64_t b, bool) { return a * b; }},
	    {"/", Domain::Division, [](auto& a, auto& b) { return a / b; }, [](int64_t a, int64_t b, bool) { return a / b; }},
	    {"%", Domain::Remainder, [](auto& a, auto& b) { return a % b; }, [](int64_t a, int64_t b, bool) { return a % b; }},
	    {"|", Domain::Bitwise, [](auto& a, auto& b) { return a | b; }, [](int64_t a, int64_t b, bool) { return a | b; }},
	    {"&", Domain::Bitwise, [](auto& a, auto& b) { return a & b; }, [](int64_t a, int64_t b, bool) { return a & b; }},
	    {"^", Domain::Bitwise, [](auto& a, auto& b) { return a ^ b; }, [](int64_t a, int64_t b, bool) { return a ^ b; }},
	    {"<<", Domain::Shift, [](auto& a, auto& b) { return a << b; }, [](int64_t a, int64_t b, bool) { return a * (int64_t{1} << b); }},
	    // A Bignum shifts its magnitude (rounding toward zero); fixed kinds shift arithmetically.
	    {">>", Domain::Shift, [](auto& a, auto& b) { return a >> b; },
	     [](int64_t a, int64_t b, bool big) { return big && a < 0 ? -((-a) >> b) : a >> b; }},
	    {"==", Domain::Comparison, [](auto& a, auto& b) { return a == b; }, [](int64_t a, int64_t b, bool) { return int64_t{a == b}; }},
	    {"!=", Domain::Comparison, [](auto& a, auto& b) { return a != b; }, [](int64_t a, int64_t b, bool) { return int64_t{a != b}; }},
	    {"<", Domain::Comparison, [](auto& a, auto& b) { return a < b; }, [](int64_t a, int64_t b, bool) { return int64_t{a < b}; }},
	    {"<=", Domain::Comparison, [](auto& a, auto& b) { return a <= b; }, [](int64_t a, int64_t b, bool) { return int64_t{a <= b}; }},
	    {">", Domain::Comparison, [](auto& a, auto& b) { return a > b; }, [](int64_t a, int64_t b, bool) { return int64_t{a > b}; }},
	    {">=", Domain::Comparison, [](auto& a, auto& b) { return a >= b; }, [](int64_t a, int64_t b, bool) { return int64_t{a >= b}; }},
	};
	return ops;
}

bool Refused(Domain d, int l, int r) {
	const bool big = l == kBignum || r == kBignum;
	const bool floating = IsFloating(l) || IsFloating(r);
	switch (d) {
	case Domain::Arithmetic:
	case Domain::Comparison: return big && floating;
	case Domain::Division: return big;
	case Domain::Remainder:
	case Domain::Shift: return floating;
	case Domain::Bitwise: return big || floating;
	}
	return true;
}

Outcome Expected(const Operator& op, int l, int r, int64_t a, int64_t b) {
	if (Refused(op.domain, l, r))
		return kInvalidOperation;
	const int kind = ResultKind(l, r);
	if (IsUnsigned(kind)) {
		if (a < 0 && IsFixedSigned(l))
			return Narrowing(kKindNames[l], kKindNames[kind]);
		if (b < 0 && IsFixedSigned(r))
			return Narrowing(kKindNames[r], kKindNames[kind]);
	}
	const int64_t value = op.expected(a, b, kind == kBignum);
	if (op.domain == Domain::Comparison)
		return value != 0;
	return Sample(kind, value);
}

bool CanBeNegative(int kind) {
	return !IsUnsigned(kind);
}

TEST(NumericPairs, EveryOperatorOnEveryPairOfKinds) {
	for (const auto& op : Operators()) {
		for (int l = 0; l < 11; ++l) {
			for (int r = 0; r < 11; ++r) {
				std::vector<std::pair<int64_t, int64_t>> samples = {{6, 3}};
				if (CanBeNegative(l))
					samples.push_back({-6, 3});
				if (CanBeNegative(r) && op.domain != Domain::Shift)
					samples.push_back({6, -3});
				for (auto [a, b] : samples) {
					const Numeric left = Sample(l, a), right = Sample(r, b);
					Outcome actual = Attempt([&] { return op.apply(left, right); });
					Outcome expected = Expected(op, l, r, a, b);
					EXPECT_TRUE(Matches(actual, expected))
					    << kKindNames[l] << " " << a << " " << op.name << " " << kKindNames[r] << " " << b << ": got "
					    << Describe(actual) << ", expected " << Describe(expected);
				}
			}
		}
	}
}

// Mirrored comparisons agree, and the same operands raise the same way under all six.
TEST(NumericPairs, ComparisonsAreConsistent) {
	const std::vector<Numeric> values = {D(-0.0), D(std::nan("")), D(1e300), F(std::nanf("")), F(16777216.0f),
	                                     I64(std::numeric_limits<int64_t>::max()), I32(-1), I8(-1), U64(std::numeric_limits<uint64_t>::max()),
	                                     U32(std::numeric_limits<uint32_t>::max()), U8(255), B("-5"), B("18446744073709551616")};
	for (const auto& a : values) {
		for (const auto& b : values) {
			Outcome lt = Attempt([&] { return a < b; }), gt = Attempt([&] { return b > a; });
			Outcome le = Attempt([&] { return a <= b; }), ge = Attempt([&] { return b >= a; });
			Outcome eq = Attempt([&] { return a == b; }), eqm = Attempt([&] { return b == a; }), ne = Attempt([&] { return a != b; });
			const std::string pair = Describe(a) + " vs " + Describe(b);
			EXPECT_TRUE(Matches(lt, gt)) << pair;
			EXPECT_TRUE(Matches(le, ge)) << pair;
			EXPECT_TRUE(Matches(eq, eqm)) << pair;
			if (auto e = std::get_if<bool>(&eq)) {
				EXPECT_EQ(std::get<bool>(ne), !*e) << pair;
				EXPECT_TRUE(std::holds_alternative<bool>(lt) && std::holds_alternative<bool>(le)) << pair;
			} else {
				EXPECT_TRUE(Matches(ne, eq) && Matches(lt, eq) && Matches(le, eq)) << pair;
			}
		}
	}
}

// Extreme operands under every operation: each answers or raises one of the documented
// classes, and (in a sanitizer build) nothing is undefined.
TEST(NumericPairs, ExtremeOperandsNeverMisbehave) {
	auto extremes = [](int kind) -> std::vector<Numeric> {
		switch (kind) {
		case kDouble: {
			using L = std::numeric_limits<double>;
			return {D(0.0), D(-0.0), D(1), D(-1), D(0.5), D(L::max()), D(L::lowest()), D(L::infinity()),
			        D(-L::infinity()), D(L::quiet_NaN()), D(L::denorm_min()), D(9223372036854775808.0)};
		}
		case kFloat: {
			using L = std::numeric_limits<float>;
			return {F(0.0f), F(-0.0f), F(1), F(-1), F(0.5f), F(L::max()), F(L::lowest()), F(L::infinity()),
			        F(L::quiet_NaN()), F(L::denorm_min())};
		}
		case kBignum:
			return {B("0"), B("1"), B("-1"), B("1267650600228229401496703205376"), B("-1267650600228229401496703205376"),
			        B("18446744073709551616")};
		default: {
			std::vector<Numeric> v;
			for (int64_t x : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{2}, int64_t{63}, int64_t{64}})
				v.push_back(Sample(kind, x));
			if (kind == kInt64)
				v.insert(v.end(), {I64(std::numeric_limits<int64_t>::min()), I64(std::numeric_limits<int64_t>::max())});
			if (kind == kInt32)
				v.insert(v.end(), {I32(std::numeric_limits<int32_t>::min()), I32(std::numeric_limits<int32_t>::max())});
			if (kind == kInt16)
				v.insert(v.end(), {I16(std::numeric_limits<int16_t>::min()), I16(std::numeric_limits<int16_t>::max())});
			if (kind == kInt8)
				v.insert(v.end(), {I8(std::numeric_limits<int8_t>::min()), I8(std::numeric_limits<int8_t>::max())});
			if (IsUnsigned(kind))
				v.push_back(Sample(kind, -1)); // the kind's maximum
			return v;
		}
		}
	};
	auto documented = [](const Outcome& o) {
		auto f = std::get_if<Failure>(&o);
		if (!f)
			return true;
		switch (f->kind) {
		case Raises::NarrowingCast:
		case Raises::InvalidOperation:
		case Raises::OutOfRange:
		case Raises::InvalidArgument: return true;
		case Raises::InvalidCast: return f->text.rfind("Cannot cast ", 0) == 0;
		case Raises::Runtime: return f->text.rfind("BN_", 0) == 0;
		default: return false;
		}
	};
	std::vector<std::function<Outcome(const Numeric&, const Numeric&)>> operations;
	for (const auto& op : Operators())
		operations.push_back(op.apply);
	operations.push_back([](const Numeric& a, const Numeric& b) { return Numeric::Pow(a, b); });
	operations.push_back([](const Numeric& a, const Numeric& b) { return Numeric(Numeric::KeyCompare(a, b)); });
	for (int l = 0; l < 11; ++l) {
		for (int r = 0; r < 11; ++r) {
			for (const auto& a : extremes(l)) {
				for (const auto& b : extremes(r)) {
					for (const auto& operation : operations) {
						Outcome o = Attempt([&] { return operation(a, b); });
						EXPECT_TRUE(documented(o)) << Describe(a) << " with " << Describe(b) << ": " << Describe(o);
					}
				}
			}
		}
		for (const auto& a : extremes(l)) {
			for (auto unary : std::vector<std::function<Outcome(Numeric)>>{
			         [](Numeric v) { return ++v; }, [](Numeric v) { return --v; }, [](Numeric v) { return -v; },
			         [](Numeric v) { return D(v.ToDouble()); }, [](Numeric v) { return F(v.ToFloat()); },
			         [](Numeric v) { return I64(v.To<int64_t>()); }, [](Numeric v) { return U8(v.To<uint8_t>()); },
			         [](Numeric v) { return v.ToString(Numeric::RenderingHint::HexLowercase); },
			         [](Numeric v) { return Numeric::FromDouble(v.IsFloatingPoint() ? v.ToDouble() : 0.0); }}) {
				Outcome o = Attempt([&] { return unary(a); });
				EXPECT_TRUE(documented(o) || std::get<Failure>(o).kind == Raises::Logic) << Describe(a) << ": " << Describe(o);
			}
		}
	}
}

} // namespace
