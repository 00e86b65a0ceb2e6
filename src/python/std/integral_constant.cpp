#include "python/Casters.h"

#include <memory>
#include <type_traits>

namespace py = pybind11;

namespace tq {

void register_std_integral_constant(const NamespaceLookup& lookup) {
	using T = std::integral_constant<bool, true>;
	tq::class_<T>(lookup("std"), "integral_constant_1b05535260", "")
	    .def(py::init<>())
	    .def(py::init<const T&>())
	    .def(
	        "__call__", [](const T& self) { return self(); }, "");
}

} // namespace tq
