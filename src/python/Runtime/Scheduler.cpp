// The scheduler and its ticker. Neither can be made from Python: Scheduler.New and native code
// hand them over. Waits, callback lookups, Start and Stop announce blocking sections themselves,
// so dispatcher threads and thread functions run Python while a script waits; calls that take
// the state lock run with the interpreter released, and Python messages are built only after
// the lock is let go. A wait on a stopped scheduler raises Scheduler.StoppedException (a
// RuntimeError); leaving a thread function or handler it becomes the native stop again, so a
// stop ends a NewThread function quietly.
#include "python/Casters.h"

#include "Core/Event.h"
#include "Core/Logger.h"
#include "Core/PythonNames.h"
#include "Runtime/Scheduler.h"
#include "morvadelle/tarqo/rpc/Runtime/Scheduler.pb.h"

#include <stdexcept>

namespace py = pybind11;

namespace tq {

namespace {

using Runtime::Scheduler;
using Unlocked = py::call_guard<py::gil_scoped_release>;
using Interval = CheckedDuration<std::chrono::microseconds>;
using Nanos = CheckedDuration<std::chrono::nanoseconds>;

constexpr const char* SchedulerStateModule = "morvadelle.tarqo.rpc.Runtime.Scheduler_pb2";

// The Python class of the native stop; set at registration, kept for the life of the process.
PyObject* stoppedType = nullptr;

void TranslateStop(const py::error_already_set& error) {
	if (stoppedType && error.matches(stoppedType))
		throw Scheduler::StoppedException{};
}

// A dispatcher would spin on an interval of zero or less.
std::chrono::microseconds CheckInterval(const Interval& interval) {
	if (interval.value.count() <= 0)
		throw py::value_error("The interval must be positive");
	return interval.value;
}

// An event the wait needs: None gives RuntimeError with an empty text, before the wait.
Core::Event& Required(Core::Event* event) {
	if (!event)
		throw std::runtime_error("");
	return *event;
}

using TimingCallback = Scheduler::TimingCallback;

std::shared_ptr<TimingCallback> Shared(TimingCallback callback) {
	return std::make_shared<TimingCallback>(std::move(callback));
}

void BindScheduler(py::module_& runtime) {
	tq::class_<Scheduler, Runtime::Component> cls(runtime, "Scheduler",
	                                              "Represents a periodic and time-scalable, managed runtime task");
	// Timing callbacks are copies that share the dispatcher's handlers; each object keeps the
	// scheduler's Python object alive.
	using KeepScheduler = py::keep_alive<0, 1>;
	cls.def_property_readonly("IsRunning", [](const Scheduler& self) { return self.IsRunning(); }, "")
	    .def_property_readonly("Now", [](const Scheduler& self) { return self.Now(); }, "")
	    .def_property_readonly(
	        "OnStarted", [](Scheduler& self) -> Core::Callback<void()>& { return self.OnStarted(); },
	        py::return_value_policy::reference_internal, "")
	    .def_property(
	        "Realtime", [](const Scheduler& self) { return self.Realtime(); },
	        [](Scheduler& self, bool value) { self.Realtime(value); }, "\n\n")
	    .def_property(
	        "Ticker", [](const Scheduler& self) { return self.Ticker(); },
	        [](Scheduler& self, std::shared_ptr<Runtime::SchedulerTicker> ticker) { self.Ticker(std::move(ticker)); },
	        "\n\n")
	    .def_property(
	        "TimeScale", [](const Scheduler& self) { return double(self.TimeScale()); },
	        py::cpp_function([](Scheduler& self, float scale) { self.TimeScale(scale); }, Unlocked()), "\n\n")
	    .def_property_readonly(
	        "TimeSinceStart",
	        [](const Scheduler& self) {
		        return std::chrono::duration_cast<std::chrono::microseconds>(self.TimeSinceStart());
	        },
	        "")
	    .def_static("New", &Scheduler::New, "")
	    .def(
	        "GetTimingCallback",
	        [](Scheduler& self, const Interval& interval) {
		        auto micros = CheckInterval(interval);
		        return Shared(self.GetTimingCallback(micros));
	        },
	        py::arg("interval"), KeepScheduler(), "")
	    .def(
	        "GetTimingCallback",
	        [](Scheduler& self, const Interval& interval, const std::shared_ptr<Runtime::Component>& component) {
		        auto micros = CheckInterval(interval);
		        return Shared(self.GetTimingCallback(micros, component));
	        },
	        py::arg("interval"), py::arg("component"), KeepScheduler(),
	        "Get a callback that will be raised at an interval.\n The callbacks registered by this function should be "
	        "short lived and not block. In particular,\n they must never call Runtime::Wait, Runtime::WaitFor or "
	        "Runtime::WaitUntil.\n :Parameter micros: duration, in microseconds, between successive raises of the "
	        "callback\n :Parameter component: Optional component that was previously added with AddComponent. If "
	        "specified, the callback may occur on a separate processing thread for the component\n :Returns: callback "
	        "object\n\t \n\n")
	    .def(
	        "GetMainCallback", [](Scheduler& self) { return Shared(self.GetMainCallback()); }, KeepScheduler(), "")
	    .def(
	        "GetMainCallback",
	        [](Scheduler& self, const std::shared_ptr<Runtime::Component>& component) {
		        return Shared(self.GetMainCallback(component));
	        },
	        py::arg("component"), KeepScheduler(),
	        "Get a callback that will be raised on every \"main\" processing loop.\n The callbacks registered by this "
	        "function should be short lived and not block. In particular,\n they must never call Runtime::Wait, "
	        "Runtime::WaitFor, Runtime::WaitUntil.\n :Parameter component: Optional component that was previously "
	        "added with AddComponent. If specified, the callback may occur on a separate processing thread for the "
	        "component\n\t \n\n")
	    .def(
	        "NewThread",
	        [](Scheduler& self, const Callable& func) {
		        // Refused at once when no environment knows the calling thread.
		        auto environment = Core::CallingThreadEnvironment();
		        Core::PythonCallable holder(std::move(environment), func.inc_ref().ptr());
		        Core::Function<void(Scheduler*)> slot(std::move(holder),
		                                              &Core::PythonDetail::InvokeFunction<void, Scheduler*>);
		        py::gil_scoped_release unlocked;
		        self.NewThread(std::move(slot));
	        },
	        py::arg("func"), "")
	    .def(
	        "Wait", [](Scheduler& self, Core::Event* interrupt) { self.Wait(Required(interrupt)); }, py::arg("interrupt"),
	        "Wait indefinitely for the given Core::Event to be set.\n \n Throws if the scheduler stops while "
	        "waiting.\n\t \n\n")
	    .def(
	        "WaitFor", [](Scheduler& self, const Nanos& nanos) { self.WaitFor(nanos.value); }, py::arg("nanos"),
	        "Wait for the given amount of time.\n \n Throws if the scheduler stops while waiting.\n\t \n\n")
	    .def(
	        "WaitFor",
	        [](Scheduler& self, const Nanos& nanos, Core::Event* interrupt) {
		        return self.WaitFor(nanos.value, Required(interrupt));
	        },
	        py::arg("nanos"), py::arg("interrupt"),
	        "Wait either for the given Core::Event to be set,\n or the given amount of time.\n \n Returns true if the "
	        "event was set, or false if the\n timeout was reached.\n \n Throws if the scheduler stops while "
	        "waiting.\n\t \n\n")
	    .def(
	        "WaitUntil", [](Scheduler& self, const Runtime::Timestamp& timestamp) { self.WaitUntil(timestamp); },
	        py::arg("timestamp"),
	        "Wait until the given timestamp.\n \n Throws if the scheduler stops while waiting.\n\t \n\n")
	    .def(
	        "WaitUntil",
	        [](Scheduler& self, const Runtime::Timestamp& timestamp, Core::Event* interrupt) {
		        return self.WaitUntil(timestamp, Required(interrupt));
	        },
	        py::arg("timestamp"), py::arg("interrupt"),
	        "Wait either for the given Core::Event to be set,\n or until the given timestamp.\n \n Returns true if the "
	        "event was set, or false if\n the given timestamp was reached.\n \n Throws if the scheduler stops while "
	        "waiting.\n\t \n\n")
	    .def(
	        "AddComponent",
	        [](Scheduler& self, const std::shared_ptr<Runtime::Component>& com) {
		        if (!com)
			        throw py::type_error("AddComponent: com must not be None");
		        py::gil_scoped_release unlocked;
		        self.AddComponent(com);
	        },
	        py::arg("com"), "")
	    .def(
	        "RemoveComponent",
	        [](Scheduler& self, const std::shared_ptr<Runtime::Component>& com) { self.RemoveComponent(com); },
	        py::arg("com"), Unlocked(), "")
	    .def(
	        "Start", [](Scheduler& self) { self.Start(); }, "")
	    .def(
	        "Stop", [](Scheduler& self) { self.Stop(); }, "")
	    .def(
	        "Log", [](const Scheduler& self, std::string_view tag) { return self.Log(tag); }, py::arg("tag"), "")
	    .def(
	        "CloneState",
	        [](const Scheduler& self) -> py::object {
		        Core::MessagePtr state;
		        {
			        py::gil_scoped_release unlocked;
			        state = self.CloneState();
		        }
		        if (!state)
			        return py::none();
		        return ProtobufToPython(*state, SchedulerStateModule);
	        },
	        "")
	    .def(
	        "UpdateState",
	        [](Scheduler& self, py::object state) {
		        auto message = ProtobufFromPython<morvadelle::tarqo::rpc::Runtime::SchedulerState>(state);
		        py::gil_scoped_release unlocked;
		        self.UpdateState(message);
	        },
	        py::arg("state"), "");

	// The stop of a scheduler's waits, as a class of its own under Scheduler; kept for the life of
	// the process, as the translators refer to it.
	stoppedType = PyErr_NewException("tarqo.Runtime.StoppedException", PyExc_RuntimeError, nullptr);
	if (!stoppedType)
		throw py::error_already_set();
	auto stopped = py::reinterpret_borrow<py::object>(stoppedType);
	stopped.attr("__module__") = runtime.attr("__name__");
	stopped.attr("__qualname__") = "Scheduler.StoppedException";
	stopped.attr("__doc__") = "Raised by a wait of a scheduler that is or becomes stopped";
	cls.attr("StoppedException") = stopped;
	py::register_exception_translator([](std::exception_ptr error) {
		try {
			if (error)
				std::rethrow_exception(error);
		} catch (const Scheduler::StoppedException&) {
			PyErr_SetString(stoppedType, "The scheduler is stopped");
		}
	});
	NativeErrorTranslator.store(&TranslateStop);
}

} // namespace

void register_Runtime_Scheduler(const NamespaceLookup& lookup) {
	BindScheduler(lookup("Runtime"));
}

void register_Runtime_SchedulerTicker(const NamespaceLookup& lookup) {
	using Runtime::SchedulerTicker;
	tq::class_<SchedulerTicker, Core::Object>(lookup("Runtime"), "SchedulerTicker", "")
	    .def("GetNextTimeAdvance", &SchedulerTicker::GetNextTimeAdvance, py::arg("scheduler").none(true), "");
}

} // namespace tq
