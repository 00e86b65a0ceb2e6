#include "python/Casters.h"

#include "Communication/Module.h"
#include "Core/ResolverCollection.h"

namespace py = pybind11;

namespace tq {

void register_Communication_Module(const NamespaceLookup& lookup) {
	using Communication::Module;
	// The sweeps wait on source handles that other threads may hold.
	using Unlocked = py::call_guard<py::gil_scoped_release>;
	tq::class_<Module, Core::Module>(lookup("Communication"), "Module", "Represents the communcation module")
	    .def_property_readonly("SourceHandles", &Module::SourceHandles)
	    .def_property_readonly("UserSourceHandles", &Module::UserSourceHandles)
	    .def_property_readonly("PhysicalConnectors", &Module::PhysicalConnectors)
	    .def_property_readonly("UserPhysicalConnectors", &Module::UserPhysicalConnectors)
	    .def("RefreshSources", &Module::RefreshSources, Unlocked())
	    .def("SetupDiscoveryClusters", &Module::SetupDiscoveryClusters, Unlocked());
}

} // namespace tq
