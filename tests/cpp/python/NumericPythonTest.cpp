#include "Core/Numeric.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <limits>

namespace py = pybind11;
using Core::Bignum;
using Core::Numeric;

namespace {

std::string Repr(const py::object& o) {
	return py::repr(o).cast<std::string>();
}

TEST(NumericPython, ToPython) {
	Numeric minus2pow70(-(Bignum(1) << 70));
	py::object big = minus2pow70.ToPython();
	EXPECT_TRUE(py::isinstance<py::int_>(big));
	EXPECT_EQ(Repr(big), "-1180591620717411303424");
	EXPECT_EQ(Repr(Numeric(Bignum()).ToPython()), "0");
	EXPECT_EQ(Repr(Numeric(Bignum("255")).ToPython()), "255");
	EXPECT_EQ(Repr(Numeric(std::numeric_limits<uint64_t>::max()).ToPython()), "18446744073709551615");
	EXPECT_EQ(Repr(Numeric(std::numeric_limits<int64_t>::min()).ToPython()), "-9223372036854775808");
	EXPECT_EQ(Repr(Numeric(int8_t{-1}).ToPython()), "-1");
	py::object f = Numeric(0.1f).ToPython();
	EXPECT_TRUE(py::isinstance<py::float_>(f));
	EXPECT_EQ(Repr(f), "0.10000000149011612");
}

TEST(NumericPython, FromPython) {
	auto kindAndText = [](const py::object& o) {
		Numeric n(o);
		return std::to_string(n.index()) + ":" + n.ToString();
	};
	EXPECT_EQ(kindAndText(py::bool_(true)), "2:1");
	EXPECT_EQ(kindAndText(py::int_(-5)), "2:-5");
	EXPECT_EQ(kindAndText(py::eval("type('Sub', (int,), {})(7)")), "2:7");
	EXPECT_EQ(kindAndText(py::float_(2.5)), "0:2.5");
	// Ints beyond the int64 range keep their exact value.
	EXPECT_EQ(kindAndText(py::eval("2**70")), "10:1180591620717411303424");
	EXPECT_EQ(kindAndText(py::eval("-2**63 - 1")), "10:-9223372036854775809");
	for (const py::object& bad : {py::object(py::str("1")), py::object(), py::object(py::none())}) {
		try {
			Numeric n(bad);
			ADD_FAILURE() << "accepted " << (bad ? Repr(bad) : "null");
		} catch (const Numeric::InvalidCastException& e) {
			EXPECT_STREQ(e.what(), "Invalid cast");
		}
	}
	Numeric assigned(int32_t{1});
	assigned = py::object(py::float_(0.5));
	EXPECT_EQ(assigned.index(), 0u);
}

} // namespace
