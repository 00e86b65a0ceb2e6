// Shorthands and an outcome matcher for table-driven tests of Core::Numeric.
#pragma once

#include "Core/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <variant>

namespace numeric_test {

using Core::Bignum;
using Core::Numeric;

inline Numeric D(double v) { return Numeric(v); }
inline Numeric F(float v) { return Numeric(v); }
inline Numeric I64(int64_t v) { return Numeric(v); }
inline Numeric I32(int32_t v) { return Numeric(v); }
inline Numeric I16(int16_t v) { return Numeric(v); }
inline Numeric I8(int8_t v) { return Numeric(v); }
inline Numeric U64(uint64_t v) { return Numeric(v); }
inline Numeric U32(uint32_t v) { return Numeric(v); }
inline Numeric U16(uint16_t v) { return Numeric(v); }
inline Numeric U8(uint8_t v) { return Numeric(v); }
inline Numeric B(const char* decimal) { return Numeric(Bignum(decimal)); }

inline const double kNaN = std::nan("");
inline const double kInf = HUGE_VAL;

// Kind names in the order of the kinds, as narrowing-cast texts spell them.
inline const char* const kKindNames[11] = {"double",        "float",        "long",           "int",
                                           "short",         "signed char",  "unsigned long",  "unsigned int",
                                           "unsigned short", "unsigned char", "Core::Bignum"};

enum class Raises { NarrowingCast, InvalidCast, InvalidOperation, OutOfRange, InvalidArgument, Logic, Valueless, Runtime };

struct Failure {
	Raises kind;
	std::string text;
	bool prefixOnly = false;
};

using Outcome = std::variant<Numeric, bool, std::string, Failure>;

inline Failure Narrowing(const char* from, const char* to) {
	return {Raises::NarrowingCast, std::string("Narrowing cast of ") + from + " to " + to};
}
inline const Failure kInvalidOperation{Raises::InvalidOperation, "Invalid operation"};
inline const Failure kValueless{Raises::Valueless, "std::visit: variant is valueless"};
inline const Failure kOutOfRange{Raises::OutOfRange, "Bignum out of range for type conversion"};
inline const Failure kDivisionByZero{Raises::InvalidOperation, "Division by zero"};

// Runs a case and turns every exception the numeric family documents into a Failure.
inline Outcome Attempt(const std::function<Outcome()>& body) {
	try {
		return body();
	} catch (const Numeric::NarrowingCastException& e) {
		return Failure{Raises::NarrowingCast, e.what()};
	} catch (const Numeric::InvalidCastException& e) {
		return Failure{Raises::InvalidCast, e.what()};
	} catch (const Numeric::InvalidOperationException& e) {
		return Failure{Raises::InvalidOperation, e.what()};
	} catch (const std::out_of_range& e) {
		return Failure{Raises::OutOfRange, e.what()};
	} catch (const std::invalid_argument& e) {
		return Failure{Raises::InvalidArgument, e.what()};
	} catch (const std::logic_error& e) {
		return Failure{Raises::Logic, e.what()};
	} catch (const std::bad_variant_access& e) {
		return Failure{Raises::Valueless, e.what()};
	} catch (const std::runtime_error& e) {
		return Failure{Raises::Runtime, e.what()};
	}
}

// Same kind and same value; NaNs match each other and zeros must agree in sign.
inline bool SameNumber(const Numeric& a, const Numeric& b) {
	if (a.index() != b.index())
		return false;
	return std::visit(
	    [&](const auto& x) {
		    using V = std::decay_t<decltype(x)>;
		    const V& y = std::get<V>(b);
		    if constexpr (std::is_floating_point_v<V>)
			    return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
		    else
			    return x == y;
	    },
	    static_cast<const Core::NumericValue&>(a));
}

inline std::string Describe(const Outcome& o) {
	if (auto n = std::get_if<Numeric>(&o))
		return std::string(kKindNames[n->index()]) + " " + n->ToString();
	if (auto b = std::get_if<bool>(&o))
		return *b ? "true" : "false";
	if (auto s = std::get_if<std::string>(&o))
		return "text '" + *s + "'";
	const auto& f = std::get<Failure>(o);
	return "raises #" + std::to_string(static_cast<int>(f.kind)) + " '" + f.text + "'";
}

inline bool Matches(const Outcome& actual, const Outcome& expected) {
	if (actual.index() != expected.index())
		return false;
	if (auto n = std::get_if<Numeric>(&expected))
		return SameNumber(std::get<Numeric>(actual), *n);
	if (auto f = std::get_if<Failure>(&expected)) {
		const auto& a = std::get<Failure>(actual);
		return a.kind == f->kind && (f->prefixOnly ? a.text.rfind(f->text, 0) == 0 : a.text == f->text);
	}
	if (auto b = std::get_if<bool>(&expected))
		return std::get<bool>(actual) == *b;
	return std::get<std::string>(actual) == std::get<std::string>(expected);
}

struct Case {
	const char* name;
	std::function<Outcome()> body;
	Outcome expected;
};

inline void RunCases(const std::vector<Case>& cases) {
	for (const auto& c : cases) {
		Outcome actual = Attempt(c.body);
		EXPECT_TRUE(Matches(actual, c.expected))
		    << c.name << ": got " << Describe(actual) << ", expected " << Describe(c.expected);
	}
}

} // namespace numeric_test
