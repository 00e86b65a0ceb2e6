#include "python/Casters.h"

#include <exception>
#include <memory>

namespace py = pybind11;

namespace tq {

void register_std_exception(const NamespaceLookup& lookup) {
	tq::class_<std::exception>(lookup("std"), "exception", "")
	    .def(py::init<>())
	    .def(py::init<const std::exception&>())
	    .def(
	        "assign", [](std::exception& self, const std::exception& other) -> std::exception& { return self = other; },
	        py::arg(""), "", py::return_value_policy::reference_internal)
	    .def(
	        "what", [](const std::exception& self) -> const char* { return self.what(); }, "",
	        py::return_value_policy::reference);
}

} // namespace tq
