#include "python/Casters.h"

#include "Core/Countdown.h"
#include "Core/SystemTimer.h"

namespace py = pybind11;

namespace tq {

namespace {

// assign, += and -= hand back the object they were called on. Its Python object exists already,
// so a plain reference finds it; no keep-alive is wanted (it would make the object keep itself).
constexpr auto Self = py::return_value_policy::reference;

void RegisterSystemTimer(py::module_& core) {
	using Core::SystemTimer;
	tq::class_<SystemTimer>(core, "SystemTimer", "Represents a system-synchronized timer")
	    .def(py::init<>())
	    .def(py::init<const SystemTimer&>())
	    .def(
	        "assign", [](SystemTimer& self, const SystemTimer& rhs) -> SystemTimer& { return self = rhs; },
	        py::arg("rhs"), Self)
	    .def(
	        "__iadd__", [](SystemTimer& self, const SystemTimer& rhs) -> SystemTimer& { return self += rhs; },
	        py::arg("rhs"), Self)
	    .def(
	        "__isub__", [](SystemTimer& self, const SystemTimer& rhs) -> SystemTimer& { return self -= rhs; },
	        py::arg("rhs"), Self)
	    .def("Start", &SystemTimer::Start)
	    .def("Resume", &SystemTimer::Resume)
	    .def("Pause", &SystemTimer::Pause)
	    .def("Stop", &SystemTimer::Stop)
	    .def("Reset", &SystemTimer::Reset)
	    .def("Running", &SystemTimer::Running)
	    .def("ElapsedWallTime", &SystemTimer::ElapsedWallTime)
	    .def("ElapsedCPUTime", &SystemTimer::ElapsedCPUTime);
}

void RegisterCountdown(py::module_& core) {
	using Core::Countdown;
	using Action = Countdown::ActionOnCreation;
	tq::class_<Countdown> countdown(core, "Countdown", "Represents a countdown timer");
	countdown.def(py::init<>()).def(py::init<const Countdown&>()).def(py::init<double>(), py::arg("initialDuration"), "doc");
	// The enumeration is in place before the constructor that takes it, so that its signature
	// names the Python class.
	py::enum_<Action>(countdown, "ActionOnCreation", "").value("Start", Action::Start).value("Pause", Action::Pause);
	countdown.def(py::init<double, Action>(), py::arg("initialDuration"), py::arg("actionOnCreation"))
	    .def(
	        "assign", [](Countdown& self, const Countdown& rhs) -> Countdown& { return self = rhs; }, py::arg("rhs"),
	        Self)
	    .def("Start", &Countdown::Start)
	    .def("Resume", &Countdown::Resume)
	    .def("Pause", &Countdown::Pause)
	    .def("SetRemainingTime", &Countdown::SetRemainingTime, py::arg("timeInSeconds"))
	    .def("RemainingTime", &Countdown::RemainingTime)
	    .def("Expired", &Countdown::Expired)
	    .def("Running", &Countdown::Running);
}

} // namespace

void register_Core_Now(const NamespaceLookup& lookup) {
	lookup("Core").def("Now", &Core::Now);
	lookup("Core").def("CPUNow", &Core::CPUNow);
	RegisterSystemTimer(lookup("Core"));
	RegisterCountdown(lookup("Core"));
}

} // namespace tq
