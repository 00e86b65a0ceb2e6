#include "python/Casters.h"

#include "Core/Version.h"

namespace py = pybind11;

namespace tq {

void register_Core_Version(const NamespaceLookup& lookup) {
	using Core::Version;
	tq::class_<Version>(lookup("Core"), "Version", "Represents a commonized version identifier")
	    .def(py::init<const Version&>())
	    .def_readonly("Major", &Version::Major, "")
	    .def_readonly("Minor", &Version::Minor, "")
	    .def_readonly("Release", &Version::Release, "")
	    .def_readonly("BranchOrType", &Version::BranchOrType, "")
	    .def_readonly("CommitsAhead", &Version::CommitsAhead, "")
	    .def_readonly("GitHash", &Version::GitHash, "")
	    .def_static("ThisBuild", &Version::ThisBuild, "")
	    .def_static("FromString", &Version::FromString, py::arg("str"), "")
	    .def("__str__", &Version::ToString, "")
	    .def(
	        "__eq__", [](const Version& self, const Version& rhs) { return self == rhs; }, py::arg("rhs"), "");
}

} // namespace tq
