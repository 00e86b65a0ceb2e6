// The tracer and the environment. Both can be made from Python. Their operations take the
// registry's lock or run point handlers, so they run with the interpreter released; a None where
// the native operation needs a component or a point is refused with TypeError before the call.
// A trace made by ResolveOrNewTrace refers to the given environment and scheduler without owning
// them; a trace's read on demand fails cleanly once either is gone.
#include "python/Casters.h"

#include "Runtime/Environment.h"
#include "Runtime/Point.h"
#include "Runtime/Scheduler.h"
#include "Runtime/Trace.h"
#include "Runtime/Traceable.h"
#include "Runtime/Tracer.h"

namespace py = pybind11;

namespace tq {

namespace {

using Runtime::Environment;
using Runtime::Point;
using Runtime::Scheduler;
using Runtime::Trace;
using Runtime::Traceable;
using Runtime::Tracer;
using Unlocked = py::call_guard<py::gil_scoped_release>;

template <typename T>
void Require(const std::shared_ptr<T>& object, const char* member, const char* argument) {
	if (!object)
		throw py::type_error(std::string(member) + ": " + argument + " must not be None");
}

constexpr const char* AddTraceDoc =
    "Manually add a Trace.\n \n Throws a RuntimeError if the Traceable is already traced here.\n\t \n\n";

} // namespace

void register_Runtime_Tracer(const NamespaceLookup& lookup) {
	tq::class_<Tracer>(lookup("Runtime"), "Tracer",
	                   "A class which facilitates the storage of Runtime::Traces for the user\n \n Designed to easily be "
	                   "tacked onto another class with multiple inheritance\n \n Locking is all handled internally, the "
	                   "member functions are thread safe\n ")
	    .def(py::init<>())
	    .def(
	        "ResolveTrace",
	        [](const Tracer& self, const std::shared_ptr<Traceable>& traceable) { return self.ResolveTrace(traceable); },
	        py::arg("traceable"), Unlocked(),
	        "If the given Traceable is traced here, return the Trace.\n \n Returns None/nullptr if the Traceable is not "
	        "traced here.\n\t \n\n")
	    .def(
	        "ResolveTrace", [](const Tracer& self, const std::shared_ptr<Point>& point) { return self.ResolveTrace(point); },
	        py::arg("point"), Unlocked(),
	        "If the given Point is associated with a Traceable traced here, return the Trace.\n \n Returns None/nullptr "
	        "if Point is not associated with a Traceable or the Traceable is not traced here.\n\t \n\n")
	    .def(
	        "ResolveOrNewTrace",
	        [](Tracer& self, const std::shared_ptr<Traceable>& traceable, Environment* env, Scheduler* scheduler) {
		        return self.ResolveOrNewTrace(traceable, env, scheduler);
	        },
	        py::arg("traceable"), py::arg("env"), py::arg("scheduler"), Unlocked(),
	        "For the given Traceable, return the Trace, creating a new one if necessary.\n\t \n\n")
	    .def(
	        "ResolveOrNewTrace",
	        [](Tracer& self, const std::shared_ptr<Point>& point, Environment* env, Scheduler* scheduler) {
		        return self.ResolveOrNewTrace(point, env, scheduler);
	        },
	        py::arg("point"), py::arg("env"), py::arg("scheduler"), Unlocked(),
	        "For the given Point, return the Trace, creating a new one if necessary.\n \n Returns None/nullptr if the "
	        "Point is not associated with a Traceable.\n\t \n\n")
	    .def("ClearTraces", &Tracer::ClearTraces, Unlocked(), "Remove all Traces traced here.\n\t \n\n")
	    .def("AddTrace", &Tracer::AddTrace, py::arg("trace"), Unlocked(), AddTraceDoc);

	tq::class_<Environment, Runtime::Component>(lookup("Runtime"), "Environment",
	                                              "Represents the runtime domain of managed and monitored datapoints")
	    .def(py::init<>())
	    .def(
	        "AddComponent",
	        [](Environment& self, const std::shared_ptr<Runtime::Component>& com) {
		        Require(com, "AddComponent", "com");
		        py::gil_scoped_release unlocked;
		        self.AddComponent(com);
	        },
	        py::arg("com"))
	    .def(
	        "RemoveComponent",
	        [](Environment& self, const std::shared_ptr<Runtime::Component>& com) { self.RemoveComponent(com); },
	        py::arg("com"), Unlocked())
	    .def(
	        "AddTrace", [](Environment& self, const std::shared_ptr<Trace>& trace) { self.AddTrace(trace); },
	        py::arg("trace"), Unlocked())
	    .def_property_readonly(
	        "OnPoint", [](Environment& self) -> Environment::OnPointCallback& { return self.OnPoint(); },
	        py::return_value_policy::reference_internal)
	    .def_static("New", &Environment::New)
	    .def(
	        "GetTrace", [](Environment& self, const std::shared_ptr<Traceable>& pdu) { return self.GetTrace(pdu); },
	        py::arg("pdu"), Unlocked())
	    .def(
	        "SubmitPoint",
	        [](Environment& self, const std::shared_ptr<Point>& point) {
		        Require(point, "SubmitPoint", "point");
		        py::gil_scoped_release unlocked;
		        self.SubmitPoint(point);
	        },
	        py::arg("point"));
}

} // namespace tq
