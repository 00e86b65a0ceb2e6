#include "python/Casters.h"

#include "Core/ScheduledTask.h"
#include "Core/Tasks.h"

namespace py = pybind11;

namespace tq {

void register_Core_ScheduledTaskBase(const NamespaceLookup& lookup) {
	using Core::ScheduledTaskBase;
	using Changed = Core::Callback<void(ScheduledTaskBase*)>;
	// Waiting for a task and notifying its manager (whose handlers may run Python on other
	// threads) happen without the interpreter lock.
	using Unlocked = py::call_guard<py::gil_scoped_release>;
	tq::class_<ScheduledTaskBase, Core::Object>(lookup("Core"), "ScheduledTaskBase",
	                                            "Represents a managed asynchronous application operation")
	    .def_property_readonly("Finished", &ScheduledTaskBase::Finished, "")
	    .def_property_readonly("Hidden", &ScheduledTaskBase::Hidden, "")
	    .def_property_readonly("IsIndeterminate", &ScheduledTaskBase::IsIndeterminate, "")
	    .def_property_readonly(
	        "OnChange", [](ScheduledTaskBase& self) -> Changed& { return self.OnChange(); },
	        py::return_value_policy::reference_internal, "")
	    .def_property_readonly("Progress", &ScheduledTaskBase::Progress, "")
	    .def_property_readonly("Status", &ScheduledTaskBase::Status, "")
	    .def_property_readonly("Successful", &ScheduledTaskBase::Successful, "")
	    .def("Cancel", &ScheduledTaskBase::Cancel, Unlocked(), "")
	    .def("CancelShuttingDown", &ScheduledTaskBase::CancelShuttingDown, Unlocked(), "")
	    .def("Joinable", &ScheduledTaskBase::Joinable, "")
	    .def("Join", &ScheduledTaskBase::Join, "");

	lookup("Core").def("TaskFinishedNotifyTasks", &ScheduledTaskBase::TaskFinishedNotifyTasks, py::arg("tasks"),
	                   py::arg("task"), Unlocked(), "");
}

} // namespace tq
