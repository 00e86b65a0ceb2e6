#pragma once
// Registers one instantiation of Core::Task or Core::ScheduledTask as a Python class, under its
// name from Core/PythonNames.h. A class first gets its own members, then those of its Python
// base once more (TaskInterface, ScheduledTaskBase): a property registered again replaces the
// first, a method gains a second overload of the same signature.
//
// A task made in Python runs a Python callable: it is called with the task's interface inside the
// environment of the thread that made the task, and its result is converted to the task's type
// (a result that does not convert fails the run with the conversion's error).

#include <optional>

#include "Core/ScheduledTask.h"
#include "Core/Task.h"
#include "python/Casters.h"

namespace Core {

// The docstrings a task class shows for its own members; nullptr for none.
struct TaskDocs {
	const char* constructor;
	const char* ownProperties; // Hidden, Progress and Status
	const char* ownIsIndeterminate;
	const char* execute;
	const char* executeComposite;
	const char* cancel;
	const char* ownMethods;

	// The classes of the basic result types.
	static constexpr TaskDocs Basic() {
		return {"doc",
		        "\n\n",
		        "",
		        "Execute the task\n\n :Returns: return value from the underlying function\n\t \n\n",
		        "Execute the task with a specified {TaskInterface}\n\n This version is useful when composing multiple "
		        "tasks\n :Returns: return value from the underlying function\n\t \n\n",
		        "Requst that the task be cancelled\n\t \n\n",
		        ""};
	}
	// The classes registered with the run-time services.
	static constexpr TaskDocs RunTime() { return {"doc", "\n\n", nullptr, nullptr, nullptr, nullptr, nullptr}; }
};

template <typename T>
struct TaskBinding {
	using Bound = Task<T>;
	using Func = Function<T(TaskInterface*)>;
	using Changed = Callback<void(Bound*)>;

	static tq::class_<Bound, TaskInterface> Bind(pybind11::handle scope, const char* name, const TaskDocs& docs) {
		namespace py = pybind11;
		tq::class_<Bound, TaskInterface> cls(scope, name, "");
		cls.def(py::init([](Func func) { return New(std::move(func), std::nullopt); }), py::arg("func").none(false),
		        docs.constructor);
		cls.def(py::init(&New), py::arg("func").none(false), py::arg("hidden").none(true));
		// What changes the task raises its change callback, whose native handlers may wait for
		// locks: the interpreter lock is let go meanwhile (Python handlers take it again).
		using Unlocked = py::call_guard<py::gil_scoped_release>;
		const auto setHidden = py::cpp_function(&Bound::SetHidden, Unlocked());
		const auto setProgress = py::cpp_function(&Bound::SetProgress, Unlocked());
		const auto setStatus = py::cpp_function(&Bound::SetStatus, Unlocked());
		cls.def_property("Hidden", &Bound::Hidden, setHidden, docs.ownProperties);
		cls.def_property_readonly("IsIndeterminate", &Bound::IsIndeterminate, docs.ownIsIndeterminate);
		cls.def_property_readonly(
		    "OnChange", [](Bound& self) -> Changed& { return self.OnChange(); }, py::return_value_policy::reference_internal, "");
		cls.def_property("Progress", &Bound::Progress, setProgress, docs.ownProperties);
		cls.def_property("Status", &Bound::Status, setStatus, docs.ownProperties);
		// A docstring of nullptr leaves the member without one.
		cls.def("Execute", [](Bound& self) { return self.Execute(); }, docs.execute);
		cls.def(
		    "Execute", [](Bound& self, TaskInterface* composite) { return self.Execute(composite); },
		    py::arg("composite").none(true), docs.executeComposite);
		cls.def("Cancel", &Bound::Cancel, Unlocked(), docs.cancel);
		cls.def("SetIndeterminate", &Bound::SetIndeterminate, Unlocked(), docs.ownMethods);
		cls.def("CheckCancel", &Bound::CheckCancel, docs.ownMethods);

		// The members of TaskInterface again, with its docstrings.
		cls.def_property("Hidden", &Bound::Hidden, setHidden, "\n\n");
		cls.def_property_readonly("IsIndeterminate", &Bound::IsIndeterminate, "Check if the task is in indeterminate mode\n\t ");
		cls.def_property("Progress", &Bound::Progress, setProgress,
		                 ":Returns: current percent complete, from [0, 1.0]\n\t \n\nSet that the task is in determinate "
		                 "mode\n :Parameter progress: the percent complete, from [0, 1.0]\n\t ");
		cls.def_property("Status", &Bound::Status, setStatus,
		                 ":Returns: a description of the task\n\t \n\n:Parameter name: a description of the task\n\t ");
		cls.def("SetIndeterminate", &Bound::SetIndeterminate, Unlocked(), "Set that the task is in indeterminate mode (no percentage progress)\n\t \n\n");
		cls.def("CheckCancel", &Bound::CheckCancel, "Check to see if cancel has been requested. If so, Cancelled will be thrown\n\t \n\n");
		return cls;
	}

	static std::shared_ptr<Bound> New(Func func, std::optional<bool> hidden) {
		return std::make_shared<Bound>([func = std::move(func)](TaskInterface* running) { return func(running); }, hidden);
	}
};

template <typename T>
struct ScheduledTaskBinding {
	using Bound = ScheduledTask<T>;

	static tq::class_<Bound, ScheduledTaskBase> Bind(pybind11::handle scope, const char* name) {
		namespace py = pybind11;
		using Changed = Callback<void(ScheduledTaskBase*)>;
		// Cancelling raises the task's change callbacks, whose handlers may wait for locks.
		using Unlocked = py::call_guard<py::gil_scoped_release>;
		tq::class_<Bound, ScheduledTaskBase> cls(scope, name, "");
		// The worker shares ownership of the scheduled task until it has ended, whoever lets go
		// of it before.
		cls.def(py::init([](Tasks* tasks, std::shared_ptr<Task<T>> task) { return Bound::Create(tasks, std::move(task)); }),
		        py::arg("tasks").none(true), py::arg("task").none(false));
		for (int pass = 0; pass < 2; ++pass) {
			cls.def_property_readonly("Finished", &Bound::Finished, "")
			    .def_property_readonly("Hidden", &Bound::Hidden, "")
			    .def_property_readonly("IsIndeterminate", &Bound::IsIndeterminate, "");
			if (pass == 1)
				cls.def_property_readonly(
				    "OnChange", [](Bound& self) -> Changed& { return self.OnChange(); },
				    py::return_value_policy::reference_internal, "");
			cls.def_property_readonly("Progress", &Bound::Progress, "")
			    .def_property_readonly("Status", &Bound::Status, "")
			    .def_property_readonly("Successful", &Bound::Successful, "")
			    .def("Cancel", &Bound::Cancel, Unlocked(), "")
			    .def("CancelShuttingDown", &Bound::CancelShuttingDown, Unlocked(), "");
			// Both wait inside a blocking section, which gives the interpreter lock back.
			if (pass == 0)
				cls.def("Join", &Bound::Join, "").def("Joinable", &Bound::Joinable, "").def("Get", &Get, "");
			else
				cls.def("Joinable", &Bound::Joinable, "").def("Join", &Bound::Join, "");
		}
		return cls;
	}

private:
	// Every call raises the error that ended the task. A Python error can be raised only once
	// from the error object that caught it, so each call raises it from a new one.
	static T Get(Bound& self) {
		try {
			return self.Get();
		} catch (const pybind11::error_already_set& e) {
			PyErr_Restore(e.type().inc_ref().ptr(), e.value().inc_ref().ptr(), e.trace().inc_ref().ptr());
			throw pybind11::error_already_set();
		}
	}
};

} // namespace Core
