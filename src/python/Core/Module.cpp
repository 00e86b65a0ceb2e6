#include "python/Casters.h"

#include "Core/Application.h"
#include "Core/Module.h"

namespace py = pybind11;

namespace tq {

void register_Core_Module(const NamespaceLookup& lookup) {
	using Core::Module;
	tq::class_<Module, Core::ResolverObject>(
	    lookup("Core"), "Module", "Base class for all modules. Modules are discrete pieces of functionality.\n ")
	    // The application's parameter has no name: it is passed by position only. A module's hook
	    // uses the application it is given, so None is refused.
	    .def("Unload", &Module::Unload, py::arg("").none(false), py::call_guard<py::gil_scoped_release>(),
	         "Called when the module is being unloaded.\n This may be called as a consequence of the destructor of the "
	         "global application object.\n The app pointer should be used rather than calling GetApplication()\n\t \n\n");
}

} // namespace tq
