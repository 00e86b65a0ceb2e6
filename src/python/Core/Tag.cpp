#include "python/Casters.h"

namespace py = pybind11;

namespace tq {

void register_Core_Tag(const NamespaceLookup& lookup) {
	using Core::Tag;
	tq::class_<Tag>(lookup("Core"), "Tag", "A string optimized for fast lookups in hash-maps (i.e. unordered_map).\n ")
	    .def(py::init<>())
	    .def(py::init<std::string>(), py::arg("tag"))
	    .def(py::init([](const char* text) {
		         if (!text)
			         throw py::type_error("Tag text must be a str, bytes or bytearray, not None");
		         return Tag(text);
	         }),
	         py::arg("tag"))
	    .def(py::init<const Tag&>())
	    .def_property_readonly("Hash", &Tag::Hash)
	    .def("Set", &Tag::Set, py::arg("tag"))
	    .def("empty", &Tag::empty)
	    .def("assign", &Tag::assign, py::arg("tag"))
	    .def(
	        "__eq__", [](const Tag& self, const Tag& right) { return self == right; }, py::arg("right"));
}

} // namespace tq
