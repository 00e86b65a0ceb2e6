#include "python/Casters.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace tq {

void register_std_runtime_error(const NamespaceLookup& lookup) {
	tq::class_<std::runtime_error, std::exception>(lookup("std"), "runtime_error", "")
	    .def(py::init<const std::string&>(), py::arg("__arg"))
	    .def(py::init([](const char* text) {
		         // A null text would crash the native constructor: refuse it.
		         if (!text)
			         throw std::runtime_error("basic_string: construction from null is not valid");
		         return std::make_shared<std::runtime_error>(text);
	         }),
	         py::arg(""))
	    .def(py::init<const std::runtime_error&>())
	    .def(
	        "assign",
	        [](std::runtime_error& self, const std::runtime_error& other) -> std::runtime_error& { return self = other; },
	        py::arg(""), "", py::return_value_policy::reference_internal)
	    .def(
	        "what", [](const std::runtime_error& self) -> const char* { return self.what(); }, "",
	        py::return_value_policy::reference);
}

} // namespace tq
