#include "python/Casters.h"

#include "Core/CachedObject.h"
#include "Core/PythonNames.h"

#include <optional>

namespace py = pybind11;

namespace tq {

namespace {

// A holder class with the copy and default constructors.
template <typename T>
void RegisterCachedObject(py::module_& core, const char* name) {
	using Holder = Core::CachedObject<T>;
	constexpr auto inside = py::return_value_policy::reference_internal;
	tq::class_<Holder>(core, name, "")
	    .def(py::init<const Holder&>(), "")
	    .def(py::init<>(), "")
	    .def(
	        "assign", [](Holder& self, const T& rhs) -> T& { return self = rhs; }, py::arg("rhs"), inside, "")
	    .def(
	        "Get", [](Holder& self) -> T& { return self.Get(); }, inside, "")
	    .def("IsSet", &Holder::IsSet, "")
	    .def("IsNotSet", &Holder::IsNotSet, "")
	    .def("MarkSet", &Holder::MarkSet, "")
	    .def("MarkNotSet", &Holder::MarkNotSet, "");
}

} // namespace

// The holders of Communication model values join here, in their order, with their classes.
void register_Core_CachedObject(const NamespaceLookup& lookup) {
	RegisterCachedObject<std::optional<unsigned short>>(
	    lookup("Core"), Core::PythonNames::Of("CachedObject<std::optional<unsigned short>>").data());
}

} // namespace tq
