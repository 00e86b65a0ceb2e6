#include "python/Casters.h"

#include "Core/Linkable.h"

namespace py = pybind11;

namespace tq {

void register_Core_Linkable(const NamespaceLookup& lookup) {
	using Core::Linkable;
	using Links = std::vector<std::shared_ptr<Linkable>>;
	// Link changes and link reads wait for object locks: they run without the interpreter lock.
	using Unlocked = py::call_guard<py::gil_scoped_release>;
	tq::class_<Linkable, Core::Object>(lookup("Core"), "Linkable", "")
	    .def(py::init<>(), "doc")
	    .def(py::init<bool>(), py::arg("strongParentalRelationships"), "doc")
	    .def(py::init<bool, bool>(), py::arg("strongParentalRelationships"), py::arg("strongChildRelationships"))
	    .def_property_readonly("Children", py::cpp_function([](const Linkable& self) -> Links { return self.Children(); }, Unlocked()), "")
	    .def_property_readonly(
	        "OnLinksChanged", [](Linkable& self) -> Core::Callback<void()>& { return self.OnLinksChanged(); },
	        py::return_value_policy::reference_internal, "")
	    .def_property_readonly("Parents", py::cpp_function([](const Linkable& self) -> Links { return self.Parents(); }, Unlocked()), "")
	    .def("InvokeOnLinksChanged", &Linkable::InvokeOnLinksChanged, Unlocked(), "")
	    .def("LinkParent", &Linkable::LinkParent, py::arg("newParent").none(false), Unlocked(), "")
	    .def(
	        "LinkChild", [](Linkable& self, const std::shared_ptr<Linkable>& child) { self.LinkChild(child); },
	        py::arg("newChild").none(false), Unlocked(), "")
	    .def("UnlinkParent", &Linkable::UnlinkParent, py::arg("newParent").none(false), Unlocked(), "")
	    .def(
	        "UnlinkChild", [](Linkable& self, const std::shared_ptr<Linkable>& child) { self.UnlinkChild(child); },
	        py::arg("newChild").none(false), Unlocked(), "")
	    .def("PruneRelationships", &Linkable::PruneRelationships, Unlocked(), "");
}

} // namespace tq
