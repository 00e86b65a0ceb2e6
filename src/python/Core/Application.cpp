#include "python/Casters.h"

#include "Core/Application.h"
#include "Core/Module.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "Core/Resolver.h"
#include "Core/Statistics.h"
#include "Core/Tasks.h"

namespace py = pybind11;

namespace tq {

namespace {

using Core::Application;

// The module properties: the loaded module of each area, never loading one.
void RegisterModuleAccessors(tq::class_<Application, Core::Object>& cls) {
	struct Accessor {
		const char* name;
		bool (*isOfClass)(const Core::Module&);
	};
	static constexpr Accessor accessors[] = {
#define TARQO_MODULE(area) {#area, &Core::ModuleClasses::area},
#include "Core/ModuleCreators.def"
#undef TARQO_MODULE
	};
	for (const auto& accessor : accessors) {
		const std::string doc = std::string(accessor.name) + " module instance";
		cls.def_property_readonly(
		    accessor.name,
		    py::cpp_function(
		        [accessor](const Application& self) -> std::shared_ptr<Core::Module> {
			        auto manager = self.GetModuleManager();
			        if (!manager)
				        return nullptr;
			        auto module = manager->GetModuleIfLoaded(accessor.name);
			        if (!module || !accessor.isOfClass(*module))
				        return nullptr;
			        return module;
		        },
		        py::call_guard<py::gil_scoped_release>()),
		    doc.c_str());
	}
}

} // namespace

void register_Core_Application(const NamespaceLookup& lookup) {
	using Callback = Core::Callback<void()>;
	// What takes the application's locks, builds or tears down runs without the interpreter lock.
	using Unlocked = py::call_guard<py::gil_scoped_release>;
	tq::class_<Application, Core::Object> cls(lookup("Core"), "Application", "Represents the root application handle");
	cls.def_property_readonly(
	       "LoadRequested", py::cpp_function(&Application::LoadRequested, Unlocked()),
	       "If not nullopt, this application is requesting to be torn down\n so that the named file can be loaded in a "
	       "new application.\n \n Empty string indicates a \"new setup\"\n\t ")
	    .def_property_readonly("ModuleManager", py::cpp_function(&Application::GetModuleManager, Unlocked()),
	                           "Get the module manager\n\t ")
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
	    .def_property_readonly("Statistics", py::cpp_function(&Application::GetStatistics, Unlocked()), "Get statistics\n\t ")
	    .def_property_readonly("Tasks", py::cpp_function(&Application::GetTasks, Unlocked()), "Get task manager\n\t ")
	    .def_property_readonly_static(
	        "Version", [](const py::object&) { return Application::Version(); }, "Get version of the application\n\t ")
	    .def_static("New", &Application::New, "")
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
	    .def("RequestLoad", &Application::RequestLoad, py::arg("pathOrEmpty"), Unlocked(),
	         "Request the application to be torn down so that the named file\n can be loaded in a new application.\n \n "
	         "Empty string indicates a \"new setup\"\n\t \n\n");
	RegisterModuleAccessors(cls);
}

} // namespace tq
