#include "python/Casters.h"

#include "Core/Module.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "Core/PythonNames.h"
#include "Core/ResolverOpaque.h"
#include "Core/Rollback.h"
#include "Core/ScheduledTask.h"
#include "Core/ShowError.h"
#include "Core/StandardDeviation.h"
#include "Core/Statistics.h"
#include "Core/Tasks.h"
#include "python/Core/CallbackBinding.h"

#include "morvadelle/tarqo/rpc/Core/Resolver.pb.h"

namespace py = pybind11;

namespace tq {

namespace {

// What takes object or manager locks, creates modules or raises callbacks runs without the
// interpreter lock.
using Unlocked = py::call_guard<py::gil_scoped_release>;

void RegisterModules(py::module_& core) {
	using Core::Module;
	using Core::ModuleCreator;
	// The creator is owned by the program; Python only refers to it.
	py::class_<ModuleCreator, std::unique_ptr<ModuleCreator, py::nodelete>>(core, "ModuleCreator", "Module factory")
	    .def_property_readonly("Name", &ModuleCreator::Name, "")
	    // The new module belongs to the caller, here Python.
	    .def(
	        "Create", [](ModuleCreator& self) { return std::shared_ptr<Module>(self.Create()); }, "");

	using Core::ModuleManager;
	tq::class_<ModuleManager, Core::Object>(core, "ModuleManager", "Represents a collection of managed application modules")
	    .def_property_readonly("LoadedModules", py::cpp_function(&ModuleManager::LoadedModules, Unlocked()),
	                           "Get a list of all loaded modules names\n\n :Returns: name of all loaded modules\n\t")
	    .def("GetModule", &ModuleManager::GetModule, py::arg("name"), Unlocked(),
	         "Get a module by name, loading it if neccessary\n\n :Parameter name: name of the module\n :Returns: pointer "
	         "of the loaded module, otherwise nullptr\n\t\n\n")
	    .def("GetModuleIfLoaded", &ModuleManager::GetModuleIfLoaded, py::arg("name"), Unlocked());
}

void RegisterResolverOpaque(py::module_& core) {
	using Core::ResolverOpaque;
	tq::class_<ResolverOpaque, Core::ResolverObject>(
	    core, "ResolverOpaque",
	    "A string value which is stored in the Core Resolver\n and potentially saved, but not parsed by the Core.\n ")
	    .def(py::init([] { return ResolverOpaque::New(std::string_view{}); }))
	    .def_property_readonly(
	        "OnConfigurationMutation",
	        [](ResolverOpaque& self) -> Core::Callback<void()>& { return self.OnConfigurationMutation(); },
	        py::return_value_policy::reference_internal)
	    .def_static(
	        "New", [](std::string_view defaultVal) { return ResolverOpaque::New(defaultVal); }, py::arg("defaultVal"))
	    // The object itself comes back; its Python object exists already, and a keep-alive on it
	    // would make it keep itself.
	    .def(
	        "assign", [](ResolverOpaque& self, std::string_view s) -> ResolverOpaque& { return self.assign(s); },
	        py::arg("s"), py::return_value_policy::reference, Unlocked())
	    .def_static(
	        "New",
	        [](const py::object& config) {
			return ResolverOpaque::New(ProtobufFromPython<ResolverOpaque::Opaque>(config));
	        },
	        py::arg("config"))
	    // Copied under the configuration lock without the interpreter, made a Python message after.
	    .def("CloneConfiguration", [](const ResolverOpaque& self) {
		    Core::MessagePtr configuration;
		    {
			    py::gil_scoped_release unlocked;
			    configuration = self.CloneConfiguration();
		    }
		    return ProtobufToPython(*configuration);
	    });
}

void RegisterRollback(py::module_& core) {
	using Core::Rollback;
	using Action = Core::Function<void()>;
	tq::class_<Rollback> rollback(core, "Rollback",
	                              "Takes a list of steps which will be completed in reverse order\n on the deletion of "
	                              "this object unless Cancel() is called.\n \n This object is not internally thread-safe.\n ");
	using Step = Rollback::Step;
	tq::class_<Step>(rollback, "Step", "")
	    .def(py::init([](std::string_view what, Action action) { return std::make_shared<Step>(what, std::move(action)); }),
	         py::arg("what"), py::arg("action"), "doc")
	    .def(py::init<std::string_view, Action, bool>(), py::arg("what"), py::arg("action"), py::arg("optional"))
	    .def(py::init<const Step&>())
	    .def("Run", &Step::Run, py::arg("during"));
	rollback.def(py::init<std::string_view>(), py::arg("actionDescription"))
	    .def(
	        "Push", [](Rollback& self, std::string_view what, const Action& action) { self.Push(what, action); },
	        py::arg("what"), py::arg("action"))
	    .def("Push", &Rollback::Push, py::arg("what"), py::arg("action"), py::arg("optional"),
	         "Add a step for rolling back the action.\n \n Provide `what` as a string that describes what the step is "
	         "meant\n to do, such as \"remove the object from the array\", so that error\n reporting can be more "
	         "verbose.\n \n Marking the step as optional allows the rest of the rollback\n to complete even if the step "
	         "fails.\n\t \n\n")
	    .def("Cancel", &Rollback::Cancel, "Do not perform the rollback when the object is destroyed\n\t \n\n");
}

void RegisterStandardDeviation(py::module_& core) {
	using Core::StandardDeviation;
	tq::class_<StandardDeviation>(core, "StandardDeviation", "Represents an ongoing standard deviation compuation")
	    .def(py::init<>())
	    .def_property_readonly("StandardDev", &StandardDeviation::StandardDev)
	    .def("SetScalar", &StandardDeviation::SetScalar, py::arg("scalar"))
	    .def("AddSample", &StandardDeviation::AddSample, py::arg("y"))
	    .def("Clear", &StandardDeviation::Clear);
}

void RegisterStatistics(py::module_& core) {
	using Core::TimerStatistics;
	tq::class_<TimerStatistics, Core::Object>(core, "TimerStatistics", "Represents a snapshot of certain timer statistics")
	    .def_property_readonly("Count", &TimerStatistics::Count, "The number of times the timer was measured\n\t ")
	    .def_property_readonly("Last", &TimerStatistics::Last, "The duration of the last measured time\n\t ")
	    .def_property_readonly("Max", &TimerStatistics::Max, "The maximum measured time\n\t ")
	    .def_property_readonly("Min", &TimerStatistics::Min, "The minimum measured time\n\t ")
	    .def_property_readonly("RunningAverage", &TimerStatistics::RunningAverage)
	    .def_property_readonly("StandardDeviation", &TimerStatistics::StandardDeviation);

	using Core::Timer;
	tq::class_<Timer, Core::ResolverObject>(core, "Timer",
	                                        "Represents a runtime stopwatch useful for recording timing statistics")
	    .def_property_readonly("Stats", py::cpp_function(&Timer::Stats, Unlocked()), "Get a snapshot of statistics \n\t ")
	    .def("Start", &Timer::Start, Unlocked(), "Start timer\n\t \n\n")
	    .def("Stop", &Timer::Stop, Unlocked(),
	         "Stop measuring\n :Returns: number of nanoseconds the timer measured\n\t \n\n")
	    .def("Reset", &Timer::Reset, Unlocked(), "Reset timer\n\t \n\n");

	using Core::Statistics;
	tq::class_<Statistics, Core::ResolverObject>(
	    core, "Statistics", "Represents a collection of timers and provides an interface to their relevant statistics")
	    .def_property("Enabled", py::cpp_function(&Statistics::Enabled, Unlocked()),
	                  py::cpp_function(&Statistics::SetEnabled, Unlocked()),
	                  "Return if collection of statistics is enabled.\n\t \n\nEnabled or disable collection of "
	                  "statistics\n\t ")
	    .def_property_readonly("TimerStats", py::cpp_function(&Statistics::TimerStatsMap, Unlocked()),
	                           "Get snapshot of statistics from all timers\n\t ")
	    .def("GetTimer", &Statistics::GetTimer, py::arg("name"), Unlocked(), "Get a named timer\n\t \n\n")
	    .def("HasTimer", &Statistics::HasTimer, py::arg("name"), Unlocked())
	    .def("Clear", &Statistics::Clear, Unlocked(), "Clear all timers\n\t \n\n")
	    .def("Reset", &Statistics::Reset, Unlocked(), "Reset all timers\n\t \n\n");
}

void RegisterTasks(py::module_& core) {
	using Core::Tasks;
	using Core::TaskInterface;
	using Changed = Core::Callback<void(Core::ScheduledTaskBase*)>;
	tq::class_<Tasks, Core::Object>(core, "Tasks", "Represents a collection of managed tasks")
	    .def(py::init<>(), "")
	    .def_property_readonly("ActiveTasks", py::cpp_function(&Tasks::ActiveTasks, Unlocked()), "")
	    .def_property_readonly("FailedTasks", py::cpp_function(&Tasks::FailedTasks, Unlocked()), "")
	    .def_property_readonly(
	        "OnTaskFinish", [](Tasks& self) -> Changed& { return self.OnTaskFinish; },
	        py::return_value_policy::reference_internal, "")
	    .def_property_readonly(
	        "OnTaskStart", [](Tasks& self) -> Changed& { return self.OnTaskStart; },
	        py::return_value_policy::reference_internal, "")
	    .def(
	        "StartTask",
	        // The function runs on the task's own thread, inside the environment of the thread
	        // that started it, and is given the running task.
	        [](Tasks& self, Core::Function<py::object(TaskInterface*)> func) {
		        auto task = std::make_shared<Core::Task<py::object>>(
		            [func = std::move(func)](TaskInterface* running) { return func(running); });
		        py::gil_scoped_release unlocked;
		        return std::shared_ptr<Core::ScheduledTaskBase>(self.StartTask(std::move(task)));
	        },
	        py::arg("func").none(false), "")
	    .def("TaskFinished", &Tasks::TaskFinished, py::arg("task"), Unlocked(), "")
	    .def("ClearFailedTasks", &Tasks::ClearFailedTasks, Unlocked(), "");
}

} // namespace

void register_Core_ShowError(const NamespaceLookup& lookup) {
	// Waits for the notification tool without the interpreter lock.
	lookup("Core").def("ShowError", &Core::ShowError, py::arg("msg"), Unlocked(),
	                   "Show an error in a way that it is likely to be seen by the user\n in adverse conditions\n \n\n");
	lookup("Core").def("HCF", [](int code) { Core::HCF(code, {}); }, py::arg("code"));
	lookup("Core").def("HCF", &Core::HCF, py::arg("code"), py::arg("openFolder"),
	                   "Bring the whole program down.\n This should be used instead of std::exit since it will kill\n "
	                   "related subprocesses.\n \n\n");
	RegisterModules(lookup("Core"));
	RegisterResolverOpaque(lookup("Core"));
	RegisterRollback(lookup("Core"));
	RegisterStandardDeviation(lookup("Core"));
	RegisterStatistics(lookup("Core"));
	RegisterTasks(lookup("Core"));
	Core::CallbackBinding<int(int)>::Bind(lookup("Core"), Core::PythonNames::Of("Callback<int (int)>").data(), true);
}

} // namespace tq
