// The life-cycle classes of the run-time: ComponentInterface and Component. Neither can be made
// from Python; native factories hand components over. The life-cycle calls walk the whole
// component tree, whose hooks may wait (for object locks, for dispatcher threads), so they run
// with the interpreter released. A component keeps the Python scheduler and environment it was
// initialised with alive for as long as its Python object lives: the native component refers to
// them without owning them.
#include "python/Casters.h"

#include "Runtime/Component.h"
#include "Runtime/Environment.h"
#include "Runtime/Scheduler.h"

namespace py = pybind11;

namespace tq {

namespace {

using Unlocked = py::call_guard<py::gil_scoped_release>;

template <typename Class, typename T>
void DefLifecycle(Class& cls) {
	using Runtime::Environment;
	using Runtime::Scheduler;
	// Arguments 2 and 3 (the scheduler and environment) stay alive with the component's object.
	using KeepScheduler = py::keep_alive<1, 2>;
	using KeepEnvironment = py::keep_alive<1, 3>;
	cls.def_property_readonly("Initialized", py::cpp_function([](const T& self) { return self.Initialized(); }), "")
	    .def_property_readonly("Running", py::cpp_function([](const T& self) { return self.Running(); }), "")
	    .def(
	        "InitializeEnvironment",
	        [](T& self, Scheduler* sched, Environment* env) { self.InitializeEnvironment(sched, env); },
	        py::arg("sched"), py::arg("env"), KeepScheduler(), KeepEnvironment(), Unlocked(), "")
	    .def(
	        "StartComponent", [](T& self) { self.StartComponent(nullptr, nullptr); }, Unlocked(), "")
	    .def(
	        "StartComponent", [](T& self, Scheduler* sched) { self.StartComponent(sched, nullptr); },
	        py::arg("sched"), KeepScheduler(), Unlocked(), "")
	    .def(
	        "StartComponent", [](T& self, Scheduler* sched, Environment* env) { self.StartComponent(sched, env); },
	        py::arg("sched"), py::arg("env"), KeepScheduler(), KeepEnvironment(), Unlocked(), "")
	    .def(
	        "StopComponent", [](T& self) { self.StopComponent(); }, Unlocked(), "")
	    .def(
	        "ShutdownEnvironment", [](T& self) { self.ShutdownEnvironment(); }, Unlocked(), "");
}

} // namespace

void register_Runtime_ComponentInterface(const NamespaceLookup& lookup) {
	using Runtime::Component;
	using Runtime::ComponentInterface;
	tq::class_<ComponentInterface> interface(lookup("Runtime"), "ComponentInterface",
	                                         "Represents the basic interface of a runtime component");
	DefLifecycle<decltype(interface), ComponentInterface>(interface);
	tq::class_<Component, Core::ResolverObject, ComponentInterface> component(
	    lookup("Runtime"), "Component", "A component is the basic piece of functionality that the runtime is composed of.\n ");
	DefLifecycle<decltype(component), Component>(component);
}

} // namespace tq
