#include "python/Casters.h"

#include "Core/Bignum.h"
#include "Core/NumericHelper.h"
#include "Core/PythonNames.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace tq {

namespace {

using Core::Bignum;

void DefineConstructors(tq::class_<Bignum>& c) {
	c.def(py::init<>())
	    .def(py::init([](std::string_view str) { return Bignum(str); }), py::arg("str"))
	    .def(py::init<const Core::BytesView&, bool>(), py::arg("bigEndianBytes"), py::arg("negative"))
	    .def(py::init<int64_t>(), py::arg("value"))
	    .def(py::init<int32_t>(), py::arg("value"))
	    .def(py::init<int16_t>(), py::arg("value"))
	    .def(py::init<int8_t>(), py::arg("value"))
	    .def(py::init<uint64_t>(), py::arg("value"))
	    .def(py::init<uint32_t>(), py::arg("value"))
	    .def(py::init<uint16_t>(), py::arg("value"))
	    .def(py::init<uint8_t>(), py::arg("value"))
	    .def(py::init<const Bignum&>());
}

void DefineArithmetic(tq::class_<Bignum>& c) {
	c.def(
	     "__add__", [](const Bignum& self, const Bignum& other) { return self + other; }, py::arg("other"))
	    .def(
	        "__sub__", [](const Bignum& self, const Bignum& other) { return self - other; }, py::arg("other"))
	    .def(
	        "__mul__", [](const Bignum& self, const Bignum& other) { return self * other; }, py::arg("other"))
	    .def("plus_plus", [](Bignum& self) { return ++self; })
	    .def(
	        "plus_plus", [](Bignum& self, int32_t) { return self++; }, py::arg("postfix"))
	    .def("minus_minus", [](Bignum& self) { return --self; })
	    .def(
	        "minus_minus", [](Bignum& self, int32_t) { return self--; }, py::arg("postfix"))
	    .def(
	        "assign", [](Bignum& self, const Bignum& other) { return self = other; }, py::arg("other"))
	    .def(
	        "assign", [](Bignum& self, const std::string& str) { return self = str; }, py::arg("str"))
	    .def(
	        "__iadd__", [](Bignum& self, const Bignum& other) -> Bignum& { return self += other; }, py::arg("other"),
	        py::return_value_policy::reference_internal)
	    .def(
	        "__isub__", [](Bignum& self, const Bignum& other) -> Bignum& { return self -= other; }, py::arg("other"),
	        py::return_value_policy::reference_internal)
	    .def(
	        "__imul__", [](Bignum& self, const Bignum& other) -> Bignum& { return self *= other; }, py::arg("other"),
	        py::return_value_policy::reference_internal)
	    .def("__sub__", [](const Bignum& self) { return -self; });
}

template <typename T>
void DefineEqualTo(tq::class_<Bignum>& c) {
	c.def(
	    "__eq__", [](const Bignum& self, T other) { return self == other; }, py::arg("other"));
}

void DefineQueries(tq::class_<Bignum>& c) {
	c.def(
	    "__eq__", [](const Bignum& self, const Bignum& other) { return self == other; }, py::arg("other"));
	DefineEqualTo<uint64_t>(c);
	DefineEqualTo<int64_t>(c);
	DefineEqualTo<uint32_t>(c);
	DefineEqualTo<int32_t>(c);
	DefineEqualTo<uint16_t>(c);
	DefineEqualTo<int16_t>(c);
	DefineEqualTo<uint8_t>(c);
	DefineEqualTo<int8_t>(c);
	c.def(
	     "__ne__", [](const Bignum& self, const Bignum& other) { return self != other; }, py::arg("other"))
	    .def("__str__", &Bignum::ToString)
	    .def("IsZero", &Bignum::IsZero)
	    .def("IsPositive", &Bignum::IsPositive)
	    .def("Size", [](const Bignum& self) { return static_cast<std::size_t>(self.Size()); })
	    // Python hands over one byte value, while the magnitude may take many bytes: the bytes go
	    // into a buffer of their own, of the right size, and the count comes back.
	    .def(
	        "WriteInto",
	        [](const Bignum& self, uint8_t) {
		        std::vector<uint8_t> buffer(static_cast<std::size_t>(self.Size()));
		        return static_cast<std::size_t>(self.WriteInto(buffer.data()));
	        },
	        py::arg("out"))
	    .def("__str__", [](const Bignum& self) {
		    std::ostringstream out;
		    out << self;
		    return out.str();
	    });
}

} // namespace

void register_Core_Bignum(const NamespaceLookup& lookup) {
	tq::class_<Bignum> c(lookup("Core"), "Bignum",
	                     "Represents a flexible, commonized integer type which can easily be converted between various "
	                     "data sizes and exchanged between strings, byte arrays, etc.\n ");
	DefineConstructors(c);
	DefineArithmetic(c);
	DefineQueries(c);
}

void register_Core_NumericHelper_is_integral(const NamespaceLookup& lookup) {
	namespace N = Core::NumericHelper;
	using Base = std::integral_constant<bool, true>;
	auto& m = lookup("Core::NumericHelper");
	using Integral = N::is_integral<Bignum>;
	using Signed = N::is_signed<Bignum>;
	using Arithmetic = N::is_arithmetic<Bignum>;
	tq::class_<Integral, Base>(m, Core::PythonNames::Of("NumericHelper::is_integral<Bignum, void>").data(), "")
	    .def(py::init<>())
	    .def("__call__", [](const Integral& self) { return self(); }, "");
	tq::class_<Signed, Base>(m, Core::PythonNames::Of("NumericHelper::is_signed<Bignum, void>").data(), "")
	    .def(py::init<>())
	    .def("__call__", [](const Signed& self) { return self(); }, "");
	tq::class_<Arithmetic, Base>(m, Core::PythonNames::Of("NumericHelper::is_arithmetic<Bignum, void>").data(), "")
	    .def(py::init<>())
	    .def("__call__", [](const Arithmetic& self) { return self(); }, "");
}

} // namespace tq
