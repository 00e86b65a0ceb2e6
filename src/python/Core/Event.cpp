#include "python/Casters.h"

#include "Core/Event.h"

namespace py = pybind11;

namespace tq {

// None of the operations waits, so none gives up the interpreter; Python waits for an event
// through the run-time environment, which does.
void register_Core_Event(const NamespaceLookup& lookup) {
	using Core::Event;
	tq::class_<Event>(
	    lookup("Core"), "Event",
	    "Emulates the Win32 \"Event\" object. \n \n An event is like a boolean condition variable,\n but if an event "
	    "is \"set\" before someone waits for it, the next wait\n will return. Events can be either auto reset or "
	    "manual reset. A manual\n reset event will cause all objects that wait for it to return right away\n once the "
	    "event is set until it is reset. An auto reset event will only\n return for the first object that waits for "
	    "it, and then it must be set\n again for any other objects waiting to return.\n\n Python code should use "
	    "tarqo.Runtime.Environment.WaitFor to wait for an event\n ")
	    .def(py::init<>(), "doc")
	    .def(py::init<bool>(), py::arg("manualReset"), "doc")
	    .def(py::init<bool, bool>(), py::arg("manualReset"), py::arg("initiallySet"))
	    .def("Set", &Event::Set)
	    .def("Reset", &Event::Reset)
	    .def("IsSet", &Event::IsSet)
	    .def("Check", &Event::Check,
	         "Check the event state, returning if the event is set or not. Follows reset rules (i.e. calling this "
	         "function counts as a wakeup).\n\t \n\n");
}

} // namespace tq
