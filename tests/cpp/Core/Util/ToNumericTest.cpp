#include "Core/Numeric.h"
#include "Core/Util/String/Conversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace S = Core::Util::String;

namespace {

enum Kind : size_t { Double = 0, Int64 = 2, UInt64 = 6, Big = 10 };

TEST(ToNumeric, FindsTheBestFittingKind) {
	struct Case {
		const char* text;
		Kind kind;
		const char* value;
	};
	const Case cases[] = {
	    {"42", Int64, "42"},
	    {" 42", Int64, "42"},
	    {"0x1F", Int64, "31"},
	    {"010", Int64, "8"},
	    {"-5", Int64, "-5"},
	    {"9223372036854775807", Int64, "9223372036854775807"},
	    {"9223372036854775808", UInt64, "9223372036854775808"},
	    {"18446744073709551615", UInt64, "18446744073709551615"},
	    {"123456789012345678901234567890", Big, "123456789012345678901234567890"},
	    {"-123456789012345678901234567890", Big, "-123456789012345678901234567890"},
	    {"2.0", Int64, "2"},
	    {"1e5", Int64, "100000"},
	    {"-0x10", Int64, "-16"},
	};
	for (const auto& c : cases) {
		auto n = S::ToNumeric(c.text);
		ASSERT_TRUE(n.has_value()) << c.text;
		EXPECT_EQ(n->index(), c.kind) << c.text;
		EXPECT_EQ(n->ToString(), c.value) << c.text;
	}
	auto half = S::ToNumeric("2.5");
	ASSERT_TRUE(half);
	EXPECT_EQ(half->index(), Double);
	EXPECT_EQ(std::get<double>(*half), 2.5);
	auto inf = S::ToNumeric("-Infinity");
	ASSERT_TRUE(inf);
	EXPECT_TRUE(std::isinf(std::get<double>(*inf)));
	auto nan = S::ToNumeric("nan");
	ASSERT_TRUE(nan);
	EXPECT_TRUE(std::isnan(std::get<double>(*nan)));
}

TEST(ToNumeric, RejectsTextThatIsNotWhollyANumber) {
	for (const char* text : {"", "42 ", "-", "abc", "1-2", "1.5x", "1e999"})
		EXPECT_FALSE(S::ToNumeric(text).has_value()) << text;
	EXPECT_FALSE(S::ToNumeric(std::string_view("4\0", 2)).has_value());
	EXPECT_TRUE(S::IsNumber("0x10"));
	EXPECT_FALSE(S::IsNumber("x"));
	EXPECT_TRUE(S::IsDecimalNumber("010"));
	EXPECT_EQ(S::ToNumeric("010")->ToString(), "8");
	EXPECT_TRUE(S::IsDecimalNumber("0x10")); // read as hexadecimal floating text
	EXPECT_FALSE(S::IsDecimalNumber("10 "));
}

} // namespace
