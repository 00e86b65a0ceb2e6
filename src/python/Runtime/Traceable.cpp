// tarqo.Runtime.Traceable: the basis of every model object whose points can be traced, with
// its update method, texts and read function, and a generic traceable for protocols a script
// implements itself. The texts may wait for the application and the configuration lock, so they
// are read without the interpreter; the read function is copied with it (copying a Python
// callable changes its reference count).
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/Environment.h"
#include "Runtime/Point.h"
#include "Runtime/Scheduler.h"
#include "Runtime/Traceable.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_Traceable(const NamespaceLookup& lookup) {
	using namespace RuntimeModel;
	using Runtime::Traceable;
	tq::class_<Traceable, Core::ResolverObject> cls(
	    lookup("Runtime"), "Traceable",
	    "Represents the basis of a value which can be contually monitored (traced) at runtime");
	py::enum_<Traceable::UpdateMethods>(cls, "UpdateMethods", "")
	    .value("AsynchronouslyUpdated", Traceable::UpdateMethods::AsynchronouslyUpdated)
	    .value("SynchronousRead", Traceable::UpdateMethods::SynchronousRead);
	DefUnlockedProperty(cls, "Description", &Traceable::Description);
	DefUnlockedProperty(cls, "LongName", &Traceable::LongName);
	cls.def_property_readonly("ReadFunction", &Traceable::ReadFunction, "");
	DefUnlockedProperty(cls, "UpdateMethod", &Traceable::UpdateMethod);
	cls.def_static("New", &Traceable::New,
	               "Create a new generic asynchronously updated Traceable.\n \n When working in Python, creating a "
	               "more specific Traceable\n is correct rather than creating this generic one, unless you\n are "
	               "implementing your own protocol.\n\t \n\n");
}

} // namespace tq
