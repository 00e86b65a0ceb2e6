#include "python/Casters.h"

#include "Core/URI.h"

namespace py = pybind11;

namespace tq {

namespace {
// The C-string forms take what the text forms refuse, which is only None: refuse it as a
// wrong argument rather than reading it as an empty text.
const char* NonNull(const char* text) {
	if (!text)
		throw py::type_error("URI text must be a str, bytes or bytearray, not None");
	return text;
}
} // namespace

void register_Core_URI(const NamespaceLookup& lookup) {
	using Core::URI;
	tq::class_<URI>(lookup("Core"), "URI", "Represents a URI and common URI-related usage operations")
	    .def(py::init<std::string_view>(), py::arg("str"))
	    .def(py::init([](const char* text) { return URI(NonNull(text)); }), py::arg("str"))
	    .def(py::init<const std::string&>(), py::arg("str"))
	    .def(py::init<const URI&>())
	    .def_static("Sanitize", py::overload_cast<std::string_view>(&URI::Sanitize), py::arg("str"))
	    .def_static(
	        "Sanitize", [](const char* text) { return URI::Sanitize(NonNull(text)); }, py::arg("str"))
	    .def_static(
	        "Sanitize", [](const std::string& text) { return URI::Sanitize(text); }, py::arg("str"))
	    .def("CurrentDepth", &URI::CurrentDepth)
	    .def("Current", &URI::Current)
	    .def("CurrentUUID", &URI::CurrentUUID)
	    .def("CurrentHash", &URI::CurrentHash)
	    .def("MaximumDepth", &URI::MaximumDepth)
	    .def("AtTop", &URI::AtTop)
	    .def("AtBottom", &URI::AtBottom)
	    .def("GoToDepth", &URI::GoToDepth, py::arg("newDepth"))
	    .def("Up", &URI::Up)
	    .def("Down", &URI::Down)
	    .def("IsAbsolute", &URI::IsAbsolute)
	    .def("IsRoot", &URI::IsRoot)
	    .def("UUIDIfExact", &URI::UUIDIfExact)
	    .def("__str__", &URI::ToString);
}

} // namespace tq
