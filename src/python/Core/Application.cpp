#include "python/Casters.h"

#include "Core/Application.h"
#include "Core/Resolver.h"

namespace py = pybind11;

namespace tq {

// The module manager, task manager and statistics properties, New and the module properties
// join with the application implementation.
void register_Core_Application(const NamespaceLookup& lookup) {
	using Core::Application;
	using Callback = Core::Callback<void()>;
	// Setup, teardown and what waits for the application's locks run without the interpreter lock.
	using Unlocked = py::call_guard<py::gil_scoped_release>;
	tq::class_<Application, Core::Object>(lookup("Core"), "Application", "Represents the root application handle")
	    .def_property_readonly(
	        "LoadRequested", &Application::LoadRequested,
	        "If not nullopt, this application is requesting to be torn down\n so that the named file can be loaded in a "
	        "new application.\n \n Empty string indicates a \"new setup\"\n\t ")
	    .def_property_readonly(
	        "OnFree", [](Application& self) -> Callback& { return self.OnFree(); }, py::return_value_policy::reference_internal,
	        "")
	    .def_property_readonly(
	        "OnSetupNameChanged", [](Application& self) -> Callback& { return self.OnSetupNameChanged(); },
	        py::return_value_policy::reference_internal, "")
	    .def_property_readonly(
	        "OnSetupPathChanged", [](Application& self) -> Callback& { return self.OnSetupPathChanged(); },
	        py::return_value_policy::reference_internal, "")
	    .def_property(
	        "PreferredLanguages", py::cpp_function(&Application::GetPreferredLanguages, Unlocked()),
	        py::cpp_function(&Application::SetPreferredLanguages, Unlocked()),
	        "Get the current preferred language list.\n \n When a LocalizableString is localized, it will prefer the\n "
	        "languages listed in the order they appear here.\n\t \n\nSet the current preferred language list.\n \n When a "
	        "LocalizableString is localized, it will prefer the\n languages listed in the order given here.\n \n Languages "
	        "are not case sensitive.\n\t ")
	    .def_property_readonly("Resolver", py::cpp_function(&Application::GetResolver, Unlocked()), "Get object resolver\n\t ")
	    .def_property_readonly("SetupName", py::cpp_function(&Application::GetSetupName, Unlocked()), "")
	    .def_property_readonly_static(
	        "Version", [](const py::object&) { return Application::Version(); }, "Get version of the application\n\t ")
	    .def(
	        "Initialize", [](Application& self, bool loadAllModules) { self.Initialize(loadAllModules); },
	        py::arg("loadAllModules"), Unlocked(), "")
	    .def(
	        "Initialize",
	        [](Application& self, bool loadAllModules, std::string_view setupPath) {
		        self.Initialize(loadAllModules, setupPath);
	        },
	        py::arg("loadAllModules"), py::arg("setupPath"), Unlocked(),
	        "Fully initialize the application. This should be called only once on each instance\n\t \n\n")
	    .def("Free", &Application::Free, Unlocked(),
	         "Free the application. This is called by the destructor.\n \n This function may not be thread safe and should "
	         "be used carefully and with great trepidation.\n\t \n\n")
	    .def("Reset", &Application::Reset, Unlocked(),
	         "Reset the application to a default state.\n\n This function may not be thread safe and should be used "
	         "carefully and with great trepidation.\n\t \n\n")
	    .def("GetSetupPath", &Application::GetSetupPath, Unlocked(), "")
	    .def("RequestLoad", &Application::RequestLoad, py::arg("pathOrEmpty"),
	         "Request the application to be torn down so that the named file\n can be loaded in a new application.\n \n "
	         "Empty string indicates a \"new setup\"\n\t \n\n");
}

} // namespace tq
