#include "Core/Bignum.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

using Core::Bignum;

namespace {

template <class E, class F>
std::string Raised(F&& f) {
	try {
		f();
	} catch (const E& e) {
		return e.what();
	}
	return "(nothing raised)";
}

Bignum FromBytes(std::vector<uint8_t> bytes, bool negative) {
	return Bignum(Core::BytesView::Owning(std::move(bytes)), negative);
}

TEST(Bignum, ZeroAndByteForms) {
	Bignum zero;
	EXPECT_TRUE(zero.IsZero());
	EXPECT_TRUE(zero.IsPositive());
	EXPECT_EQ(zero.Size(), 0);
	EXPECT_TRUE(zero.ToBigEndianBytes().empty());
	EXPECT_EQ(zero.ToString(), "0");
	EXPECT_EQ(zero.Hash(), 0u);

	Bignum n = FromBytes({0x01, 0x00}, true);
	EXPECT_EQ(n.ToString(), "-256");
	EXPECT_EQ(n.Size(), 2);
	EXPECT_EQ(n.ToBigEndianBytes(), (std::vector<uint8_t>{0x01, 0x00}));
	EXPECT_FALSE(n.IsPositive());
	uint8_t out[4] = {};
	EXPECT_EQ(n.WriteInto(out), 2);
	EXPECT_EQ(out[0], 0x01);

	Bignum one = FromBytes({0x00, 0x00, 0x01}, false);
	EXPECT_EQ(one.ToString(), "1");
	EXPECT_EQ(one.Size(), 1);
	Bignum negativeZero = FromBytes({}, true);
	EXPECT_TRUE(negativeZero.IsZero());
	EXPECT_TRUE(negativeZero.IsPositive());
	EXPECT_EQ(Bignum(int64_t{-255}).Size(), 1);
	EXPECT_EQ(Bignum(uint16_t{256}).Size(), 2);
}

TEST(Bignum, Text) {
	Bignum big("  -1234567890123456789012345678901234567890");
	EXPECT_EQ(big.ToString(), "-1234567890123456789012345678901234567890");
	EXPECT_EQ(Bignum(big.ToString()), big);
	std::ostringstream os;
	os << big;
	EXPECT_EQ(os.str(), big.ToString());
	EXPECT_EQ(Bignum("-0").ToString(), "0");
	EXPECT_EQ(Bignum("007").ToString(), "7");

	for (const char* bad : {"12 ", "1-2", "42abc"})
		EXPECT_EQ(Raised<std::invalid_argument>([&] { Bignum b(bad); }), "Cannot initialize with non-numerical values") << bad;
	EXPECT_EQ(Raised<std::invalid_argument>([] { Bignum b(std::string_view("12\0 3", 5)); }),
	          "Cannot initialize with non-numerical values");
	for (const char* bad : {"", "   ", "+5", "- 5", "--5", "abc"})
		EXPECT_EQ(Raised<std::runtime_error>([&] { Bignum b(bad); }), "BN_dec2bn failed, error 0x0") << bad;

	Bignum assigned;
	Bignum result = (assigned = std::string("12abc"));
	EXPECT_EQ(assigned.ToString(), "12");
	EXPECT_EQ(result.ToString(), "12");
	EXPECT_THROW(assigned = std::string("x"), std::runtime_error);
	EXPECT_EQ(assigned.ToString(), "12");
}

TEST(Bignum, RangeCheckedConversions) {
	EXPECT_EQ(Bignum("-128").To<int8_t>(), -128);
	EXPECT_EQ(Raised<std::out_of_range>([] { Bignum("128").To<int8_t>(); }), "Bignum out of range for type conversion");
	EXPECT_EQ(Bignum("18446744073709551615").To<uint64_t>(), std::numeric_limits<uint64_t>::max());
	EXPECT_EQ(Raised<std::out_of_range>([] { Bignum("-1").To<uint64_t>(); }), "Bignum out of range for type conversion");
	EXPECT_THROW(Bignum("18446744073709551616").To<uint64_t>(), std::out_of_range);
	EXPECT_EQ(Bignum("-9223372036854775808").To<int64_t>(), std::numeric_limits<int64_t>::min());
	EXPECT_THROW(Bignum("-9223372036854775809").To<int64_t>(), std::out_of_range);
	EXPECT_THROW(Bignum("9223372036854775808").To<int64_t>(), std::out_of_range);
	EXPECT_EQ(Bignum("65535").To<uint16_t>(), 65535);
	EXPECT_THROW(Bignum("-32769").To<int16_t>(), std::out_of_range);
	EXPECT_EQ(Bignum(int64_t{std::numeric_limits<int64_t>::min()}).ToString(), "-9223372036854775808");
}

TEST(Bignum, Arithmetic) {
	EXPECT_EQ((Bignum(7) % Bignum(-3)).ToString(), "1");
	EXPECT_EQ((Bignum(-7) % Bignum(3)).ToString(), "-1");
	EXPECT_EQ((Bignum(-7) % Bignum(-3)).ToString(), "-1");
	// OpenSSL's code for a division by zero.
	EXPECT_EQ(Raised<std::runtime_error>([] { Bignum(7) % Bignum(); }), "BN_mod failed, error 0x1800067");
	Bignum x(7);
	EXPECT_THROW(x %= Bignum(), std::runtime_error);
	EXPECT_EQ(x.ToString(), "7");

	EXPECT_EQ((Bignum(-5) >> 1).ToString(), "-2");
	EXPECT_EQ((Bignum(-1) >> 1).ToString(), "0");
	EXPECT_TRUE((Bignum(-1) >> 1).IsPositive());
	EXPECT_EQ((Bignum(-5) >> 10).ToString(), "0");
	EXPECT_EQ((Bignum(1) << 0).ToString(), "1");
	EXPECT_EQ((Bignum(-3) << 2).ToString(), "-12");
	EXPECT_EQ((Bignum(1) << Bignum(100)).ToString(), "1267650600228229401496703205376");
	EXPECT_EQ(Raised<std::invalid_argument>([] { Bignum(1) << -1; }), "n needs to be a positive value");
	EXPECT_EQ(Raised<std::invalid_argument>([] { Bignum(1) >> Bignum(-1); }), "n needs to be a positive value");
	EXPECT_EQ(Raised<std::out_of_range>([] { Bignum(1) << Bignum("1099511627776"); }),
	          "Bignum out of range for type conversion");
	// A number longer than the library allows.
	EXPECT_EQ(Raised<std::runtime_error>([] { Bignum(1) << std::numeric_limits<int>::max(); }).rfind("BN_lshift2 failed, error 0x", 0), 0u);
	Bignum shifted(3);
	shifted <<= 4;
	shifted >>= 1;
	EXPECT_EQ(shifted.ToString(), "24");

	Bignum zero;
	Bignum negated = -zero;
	EXPECT_TRUE(negated.IsZero());
	EXPECT_TRUE(negated.IsPositive());
	EXPECT_EQ((-Bignum(5)).ToString(), "-5");
	EXPECT_EQ((Bignum("99999999999999999999") * Bignum("-99999999999999999999")).ToString(),
	          "-9999999999999999999800000000000000000001");
	EXPECT_EQ((Bignum(5) - Bignum(7)).ToString(), "-2");
	Bignum sum(1);
	sum += Bignum(2);
	sum -= Bignum(10);
	sum *= Bignum(3);
	EXPECT_EQ(sum.ToString(), "-21");
}

TEST(Bignum, IncrementAndDecrement) {
	Bignum a(5);
	Bignum old = a++;
	EXPECT_EQ(old.ToString(), "5");
	EXPECT_EQ(a.ToString(), "6");
	Bignum b(5);
	Bignum now = ++b;
	EXPECT_EQ(now.ToString(), "6");
	EXPECT_EQ(b.ToString(), "6");
	now = Bignum(100); // the returned value is a separate number
	EXPECT_EQ(b.ToString(), "6");
	Bignum c;
	--c;
	EXPECT_EQ(c.ToString(), "-1");
	++c;
	EXPECT_EQ(c.ToString(), "0");
	EXPECT_EQ((c--).ToString(), "0");
	EXPECT_EQ(c.ToString(), "-1");
}

TEST(Bignum, Hash) {
	Bignum ten = FromBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false);
	EXPECT_EQ(ten.Hash(), 0x0807060504030808u);
	EXPECT_EQ((-ten).Hash(), ten.Hash());
	EXPECT_EQ(FromBytes(std::vector<uint8_t>(600, 0xAB), false).Hash(), 600u);
	std::vector<uint8_t> exact(512, 0);
	exact[0] = 0x11;
	exact[511] = 0x22;
	// Byte 511 sits in the top byte of the last word.
	EXPECT_EQ(FromBytes(exact, true).Hash(), 0x2200000000000011u);
}

TEST(Bignum, CopyMoveAndAssignment) {
	Bignum a(42);
	Bignum b;
	Bignum returned = (b = a);
	++returned;
	EXPECT_EQ(b.ToString(), "42");
	EXPECT_EQ(returned.ToString(), "43");
	b = b; // self-assignment keeps the number
	EXPECT_EQ(b.ToString(), "42");

	Bignum moved(std::move(a));
	EXPECT_EQ(moved.ToString(), "42");
	EXPECT_THROW(a.ToString(), std::logic_error); // a moved-from Bignum holds no number
	a = Bignum(7);
	EXPECT_EQ(a.ToString(), "7");
	Bignum target(1);
	target = std::move(moved);
	EXPECT_EQ(target.ToString(), "42");
	target = std::move(target);
	EXPECT_EQ(target.ToString(), "42");
}

TEST(Bignum, Comparisons) {
	EXPECT_TRUE(Bignum(-1) == int64_t{-1});
	EXPECT_TRUE(Bignum(-1) == int8_t{-1});
	EXPECT_FALSE(Bignum(-1) == std::numeric_limits<uint64_t>::max());
	EXPECT_TRUE(Bignum("18446744073709551615") == std::numeric_limits<uint64_t>::max());
	EXPECT_FALSE(Bignum("18446744073709551616") == uint64_t{0});
	EXPECT_TRUE(Bignum("-9223372036854775808") == std::numeric_limits<int64_t>::min());
	EXPECT_TRUE(Bignum("-3") < Bignum("2"));
	EXPECT_TRUE(Bignum("100000000000000000000") > Bignum("99999999999999999999"));
	EXPECT_TRUE(Bignum(5) <= Bignum(5));
	EXPECT_TRUE(Bignum(5) >= Bignum(-5));
	EXPECT_TRUE(Bignum(5) != Bignum(-5));
}

} // namespace
