#include "Core/Util/String.h"
#include "Core/Util/String/Conversion.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace S = Core::Util::String;
namespace CI = Core::Util::String::CaseInsensitive;
using Fields = std::vector<std::string>;

namespace {

TEST(String, Trim) {
	EXPECT_EQ(S::Trim(std::string("  a b \t")), "a b");
	EXPECT_EQ(S::Trim(std::string_view(" \t\n\v\f\r")), "");
	EXPECT_EQ(S::Trim("\xA0x\xA0"), "\xA0x\xA0"); // only the classic locale's whitespace
	std::string s = "  x  ";
	EXPECT_EQ(S::TrimLeading(s), "x  ");
	EXPECT_EQ(S::TrimTrailing(s), "  x");
	EXPECT_EQ(s, "  x  ");
	EXPECT_EQ(&S::TrimInPlace(s), &s);
	EXPECT_EQ(s, "x");
}

TEST(String, Replace) {
	struct Case {
		std::string text, o, n;
		std::optional<std::string_view> unless;
		std::string expected;
	};
	const Case cases[] = {
	    {"a/b\\/c", "/", "\\/", "\\", "a\\/b\\/c"},
	    {"aa", "a", "aa", {}, "aaaa"},
	    {"abc", "", "x", {}, "abc"},
	    {"xyxyx", "xy", "-", {}, "--x"},
	    {"/a", "/", "\\/", "\\", "\\/a"},
	    {"ab--cd--", "--", "+", "cd", "ab+cd--"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(S::Replace(c.text, c.o, c.n, c.unless), c.expected) << c.text;
	EXPECT_EQ(S::Replace("a/b\\/c", '/', "\\/", "\\"), "a\\/b\\/c");
	EXPECT_EQ(S::Replace("a.b.c", '.', '_'), "a_b_c");
}

TEST(String, Compare) {
	EXPECT_LT(CI::Lexicographic("abc", "ABD"), 0);
	EXPECT_EQ(CI::Lexicographic("abc", "ABC"), 0);
	EXPECT_EQ(CI::Lexicographic("abcd", "ABC"), 1);
	EXPECT_EQ(CI::Lexicographic("ab", "abc"), -1);
	EXPECT_LT(CI::Lexicographic("\xE9", "a"), 0); // 0xE9 compares as a negative signed byte
	EXPECT_NE(CI::Lexicographic("\xC9", "\xE9"), 0); // no folding beyond ASCII
	EXPECT_TRUE(CI::Equality("Payload", "PAYLOAD"));
	EXPECT_TRUE(CI::StartsWith("Hello", "hE"));
	EXPECT_FALSE(CI::StartsWith("He", "hello"));
	EXPECT_TRUE(CI::EndsWith("Hello", "LO"));
	EXPECT_TRUE(CI::Contains("Hello", "LL"));
	EXPECT_TRUE(CI::Contains("", ""));
	EXPECT_FALSE(CI::Contains("", "a"));
	EXPECT_FALSE(CI::Contains("Hello", "lo!"));
	EXPECT_TRUE(S::StartsWith("abc", ""));
	EXPECT_TRUE(S::EndsWith("abc", "bc"));
	EXPECT_FALSE(S::EndsWith("c", "bc"));
	EXPECT_TRUE(S::Equal("ab", "ab"));
	EXPECT_FALSE(S::Equal("ab", "abc"));
}

TEST(String, Split) {
	struct Case {
		std::string text, delimiter;
		char escape;
		Fields byChar, byText;
	};
	const Case cases[] = {
	    {"a,,b", ",", 0, {"a", "b"}, {"a", "", "b"}},
	    {",a", ",", 0, {"a"}, {"", "a"}},
	    {"a,", ",", 0, {"a", ""}, {"a", ""}},
	    {",", ",", 0, {""}, {"", ""}},
	    {"", ",", 0, {}, {}},
	    {"a\\,b,c", ",", '\\', {"a\\,b", "c"}, {"a\\,b", "c"}},
	    {"a\\\\,b", ",", '\\', {"a\\\\", "b"}, {"a\\\\", "b"}},
	    {"\\,a", ",", '\\', {"\\,a"}, {"\\,a"}},
	    {"a\\,b", ",", 0, {"a\\", "b"}, {"a\\", "b"}},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(S::SplitCopy(c.text, c.delimiter[0], c.escape), c.byChar) << c.text;
		EXPECT_EQ(S::SplitCopy(c.text, std::string_view(c.delimiter), c.escape), c.byText) << c.text;
	}
	EXPECT_EQ(S::SplitCopy("abc", std::string_view()), (Fields{"a", "b", "c"}));
	EXPECT_EQ(S::SplitCopy("a::b:::c", std::string_view("::")), (Fields{"a", "b", ":c"}));
	EXPECT_EQ(S::SplitCopy("a\\::b::c", std::string_view("::"), '\\'), (Fields{"a\\::b", "c"}));
	std::string owner = "x.y";
	auto views = S::Split(owner, '.');
	ASSERT_EQ(views.size(), 2u);
	EXPECT_EQ(views[1].data(), owner.data() + 2); // views point into the input
}

TEST(String, Formatting) {
	const uint8_t bytes[] = {0x0A, 0xFF};
	Core::BytesView bv(bytes, 2);
	EXPECT_EQ(S::BytesToHexString(bv), "0aff");
	EXPECT_EQ(S::BytesToHexString(bv, true, true), "0x0AFF");
	EXPECT_EQ(S::BytesToHexString(Core::BytesView(), false, true), "0x");
	const std::pair<uint64_t, const char*> pretty[] = {
	    {0, "0.00B"}, {1023, "1023.00B"}, {1536, "1.50KB"}, {1048575, "1024.00KB"}, {UINT64_MAX, "16.00EB"}};
	for (const auto& [n, text] : pretty)
		EXPECT_EQ(S::BytesToPrettyString(n), text);
	EXPECT_EQ(&S::Empty(), &S::Empty());
	EXPECT_TRUE(S::Empty().empty());
}

template <typename T>
void ExpectError(std::string_view text, int base, const std::string& message) {
	try {
		S::To<T>(text, base);
		ADD_FAILURE() << text << " converted";
	} catch (const std::exception& e) {
		EXPECT_EQ(e.what(), message) << text;
	}
}

TEST(String, ToNumber) {
	EXPECT_EQ(S::To<uint32_t>("42"), 42u);
	EXPECT_EQ(S::To<uint32_t>("42abc"), 42u);
	EXPECT_EQ(S::To<uint8_t>("ff", 16), 255);
	EXPECT_EQ(S::To<uint8_t>("0x1F", 16), 0);
	EXPECT_EQ(S::To<uint64_t>("18446744073709551615"), UINT64_MAX);
	EXPECT_EQ(S::To<uint16_t>("65535"), 65535);
	for (const char* bad : {"", "x1", " 42", "+42", "-1"})
		ExpectError<uint32_t>(bad, 10, std::string("Core::Util::String::To invalid_argument ") + bad);
	ExpectError<uint32_t>("4294967296", 10, "Core::Util::String::To out_of_range 4294967296");
	ExpectError<uint8_t>("100", 16, "Core::Util::String::To out_of_range 100");
	EXPECT_THROW(S::To<uint8_t>("100", 16), std::out_of_range);
	EXPECT_THROW(S::To<uint32_t>("x"), std::invalid_argument);

	EXPECT_EQ(S::To<double>(" 2.5x"), 2.5);
	EXPECT_EQ(S::To<float>("0x1p-1"), 0.5f);
	ExpectError<double>("x", 10, "stod");
	ExpectError<double>("1e999", 10, "stod");
	EXPECT_THROW(S::To<double>("1e999"), std::out_of_range);
	ExpectError<float>("1e99", 10, "stof");
}

TEST(String, NumberPredicates) {
	for (const char* yes : {"1F", "0x1f", " 1f", "-1f", "ffffffffffffffff"})
		EXPECT_TRUE(S::IsHexNumber(yes)) << yes;
	for (const char* no : {"1f ", "1.0", "", "g", "10000000000000000", "0x"})
		EXPECT_FALSE(S::IsHexNumber(no)) << no;
	for (const char* yes : {"0123", "7"})
		EXPECT_TRUE(S::IsDecimalInteger(yes)) << yes;
	for (const char* no : {"", "-1", " 1", "1a"})
		EXPECT_FALSE(S::IsDecimalInteger(no)) << no;
	for (const char* yes : {"0xFF", "ff", "0", "0X0a"})
		EXPECT_TRUE(S::IsHexInteger(yes)) << yes;
	for (const char* no : {"0x", "x1", "", "fg", " f"})
		EXPECT_FALSE(S::IsHexInteger(no)) << no;
}

} // namespace
