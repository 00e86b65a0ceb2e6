#include "python/Casters.h"

#include "Core/Application.h"
#include "Core/Resolver.h"
#include "Core/ResolverCollection.h"
#include "Core/ResolverRootObject.h"
#include "Core/Task.h"

namespace py = pybind11;

namespace tq {

void register_Core_TaskInterface(const NamespaceLookup& lookup) {
	// Everything that takes a task's, the resolver's or an object's locks runs without the
	// interpreter lock.
	using Unlocked = py::call_guard<py::gil_scoped_release>;

	using Core::TaskInterface;
	tq::class_<TaskInterface, Core::Object>(lookup("Core"), "TaskInterface",
	                                        "Interface through which a running {Task} communicates its status")
	    .def_property("Hidden", py::cpp_function(&TaskInterface::Hidden, Unlocked()),
	                  py::cpp_function(&TaskInterface::SetHidden, Unlocked()), "\n\n")
	    .def_property_readonly("IsIndeterminate", py::cpp_function(&TaskInterface::IsIndeterminate, Unlocked()),
	                           "Check if the task is in indeterminate mode\n\t ")
	    .def_property("Progress", py::cpp_function(&TaskInterface::Progress, Unlocked()),
	                  py::cpp_function(&TaskInterface::SetProgress, Unlocked()),
	                  ":Returns: current percent complete, from [0, 1.0]\n\t \n\nSet that the task is in determinate "
	                  "mode\n :Parameter progress: the percent complete, from [0, 1.0]\n\t ")
	    .def_property("Status", py::cpp_function(&TaskInterface::Status, Unlocked()),
	                  py::cpp_function(&TaskInterface::SetStatus, Unlocked()),
	                  ":Returns: a description of the task\n\t \n\n:Parameter name: a description of the task\n\t ")
	    .def("SetIndeterminate", &TaskInterface::SetIndeterminate, Unlocked(),
	         "Set that the task is in indeterminate mode (no percentage progress)\n\t \n\n")
	    .def("CheckCancel", &TaskInterface::CheckCancel, Unlocked(),
	         "Check to see if cancel has been requested. If so, Cancelled will be thrown\n\t \n\n");

	using Core::Resolver;
	using Core::ResolverObject;
	using Objects = std::vector<std::shared_ptr<ResolverObject>>;
	tq::class_<Resolver>(lookup("Core"), "Resolver", "Resolves and provides identification handlers for application objects")
	    .def(py::init<>())
	    .def_property(
	        "Dirty", [](const Resolver& self) { return self.Dirty(); },
	        py::cpp_function([](Resolver& self, bool dirty) { self.Dirty(dirty); }, Unlocked()), "\n\n")
	    .def_property_readonly("NumberOfRegisteredObjects", py::cpp_function(&Resolver::NumberOfRegisteredObjects, Unlocked()), "")
	    .def_property_readonly(
	        "OnDirtyFlagChanged", [](Resolver& self) -> Core::Callback<void(bool)>& { return self.OnDirtyFlagChanged(); },
	        py::return_value_policy::reference_internal, "")
	    .def_property_readonly(
	        "Root", py::cpp_function([](const Resolver& self) -> std::shared_ptr<ResolverObject> { return self.Root(); }, Unlocked()), "")
	    .def_static("IDsMatch", &Resolver::IDsMatch, py::arg("staticId"), py::arg("wildcardedId"), "")
	    .def_static("IDHashesMatch", &Resolver::IDHashesMatch, py::arg("staticId"), py::arg("id"), "")
	    .def("Initialize", &Resolver::Initialize, py::arg("app"), Unlocked(), "")
	    .def("Prune", &Resolver::Prune, Unlocked(), "")
	    .def("Clear", &Resolver::Clear, Unlocked(), "")
	    .def(
	        "URITo", [](Resolver& self, const std::shared_ptr<ResolverObject>& obj) { return self.URITo(obj); },
	        py::arg("obj").none(false), Unlocked(), "")
	    .def(
	        "AbsoluteURITo", [](Resolver& self, const std::shared_ptr<ResolverObject>& obj) { return self.AbsoluteURITo(obj); },
	        py::arg("obj").none(false), Unlocked(), "")
	    .def(
	        "ShortestURITo", [](Resolver& self, const std::shared_ptr<ResolverObject>& obj) { return self.ShortestURITo(obj); },
	        py::arg("obj").none(false), Unlocked(), "")
	    .def(
	        "ShortestAbsoluteURITo",
	        [](Resolver& self, const std::shared_ptr<ResolverObject>& obj) { return self.ShortestAbsoluteURITo(obj); },
	        py::arg("obj").none(false), Unlocked(), "")
	    .def(
	        "__getitem__", [](Resolver& self, std::string_view uri) { return self.Resolve(uri); }, py::arg("uri"),
	        Unlocked(), "")
	    .def(
	        "Resolve", [](Resolver& self, std::string_view uri) { return self.Resolve(uri); }, py::arg("uri"),
	        Unlocked(), "")
	    .def(
	        "Query", [](Resolver& self, std::string_view uri) -> Objects { return self.Query(uri); }, py::arg("uri"),
	        Unlocked(), "");

	using Core::ResolverCollection;
	tq::class_<ResolverCollection, ResolverObject>(
	    lookup("Core"), "ResolverCollection",
	    "An owning and non-owning helper class that acts as a collection\n and automatically sets a parent relationship\n ")
	    .def_static("New", &ResolverCollection::New, "")
	    .def("Add", &ResolverCollection::Add, py::arg("obj").none(false), Unlocked(), "")
	    .def("Remove", &ResolverCollection::Remove, py::arg("obj").none(false), Unlocked(), "")
	    .def("Clear", &ResolverCollection::Clear, Unlocked(), "");

	using Core::ResolverOwningCollection;
	tq::class_<ResolverOwningCollection, ResolverCollection>(
	    lookup("Core"), "ResolverOwningCollection",
	    "An owning helper class that acts as a collection\n and automatically sets a parent relationship\n ")
	    .def_static("New", &ResolverOwningCollection::New, "")
	    .def("Clear", &ResolverOwningCollection::Clear, Unlocked(), "")
	    .def(
	        "LinkChild",
	        [](ResolverOwningCollection& self, const std::shared_ptr<Core::Linkable>& link) { self.LinkChild(link); },
	        py::arg("link").none(false), Unlocked(), "")
	    .def(
	        "UnlinkChild",
	        [](ResolverOwningCollection& self, const std::shared_ptr<Core::Linkable>& link) { self.UnlinkChild(link); },
	        py::arg("link").none(false), Unlocked(), "");
}

} // namespace tq
