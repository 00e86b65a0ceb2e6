// Traces with their statistics records and change-time entries. A trace's accessors take its
// reader lock and a read on demand may run a read function and point handlers, so they run
// with the interpreter released; OnPoint handlers run after the trace's lock is released and
// may read the trace. The entries of a record's PayloadChangeTimes are handed out as copies:
// the record resizes its list as points arrive, and an entry must never refer to storage it
// left behind. CountChangeTime is a view of the record's own entry.
#include "python/Casters.h"

#include "Core/Event.h"
#include "Runtime/Environment.h"
#include "Runtime/Point.h"
#include "Runtime/Scheduler.h"
#include "Runtime/Trace.h"

namespace py = pybind11;

namespace tq {

namespace {

using Runtime::Trace;
using Statistics = Trace::Statistics;
using ChangeTime = Statistics::ChangeTime;
using TimePoint = std::chrono::system_clock::time_point;
using Unlocked = py::call_guard<py::gil_scoped_release>;

void RequireTraceable(const std::shared_ptr<Runtime::Traceable>& traceable) {
	if (!traceable)
		throw py::type_error("Trace: traceable must not be None");
}

} // namespace

void register_Runtime_Trace(const NamespaceLookup& lookup) {
	using Runtime::Environment;
	using Runtime::Scheduler;
	using Runtime::Traceable;
	tq::class_<Trace, Core::Object> trace(
	    lookup("Runtime"), "Trace", "Represents a continually observed and runtime manipulatable interface to a datapoint");
	tq::class_<Statistics> statistics(trace, "Statistics", "");
	tq::class_<ChangeTime> change(statistics, "ChangeTime", "");

	py::enum_<ChangeTime::Direction>(change, "Direction", "")
	    .value("NONE", ChangeTime::Direction::NONE, "")
	    .value("Up", ChangeTime::Direction::Up, "")
	    .value("Down", ChangeTime::Direction::Down, "");
	change.def(py::init<const ChangeTime&>(), py::arg(""), "")
	    .def(py::init<>(), "")
	    .def_readwrite("LastTime", &ChangeTime::LastTime, "")
	    .def_readwrite("BeforeLastTime", &ChangeTime::BeforeLastTime, "")
	    .def_readwrite("ChangeDirection", &ChangeTime::ChangeDirection, "")
	    .def(
	        "Push", [](ChangeTime& self, TimePoint thisTime) { self.Push(thisTime); }, py::arg("thisTime"), "")
	    .def(
	        "Push", [](ChangeTime& self, TimePoint thisTime, ChangeTime::Direction direction) { self.Push(thisTime, direction); },
	        py::arg("thisTime"), py::arg("thisChangeDirection"), "");

	statistics.def(py::init<const Statistics&>(), py::arg(""), "")
	    .def(py::init<>(), "")
	    .def_readwrite("Present", &Statistics::Present, "")
	    .def_readwrite("Count", &Statistics::Count, "")
	    .def_readwrite("CountChangeTime", &Statistics::CountChangeTime, "")
	    .def_readwrite("LastPoint", &Statistics::LastPoint, "")
	    .def_readwrite("BeforeLastPoint", &Statistics::BeforeLastPoint, "")
	    .def_property(
	        "PayloadChangeTimes",
	        [](const Statistics& self) {
		        py::list entries;
		        for (const auto& entry : self.PayloadChangeTimes)
			        entries.append(py::cast(std::make_shared<ChangeTime>(entry)));
		        return entries;
	        },
	        [](Statistics& self, const std::vector<ChangeTime>& entries) { self.PayloadChangeTimes = entries; }, "")
	    .def("PushPoint", &Statistics::PushPoint, py::arg("point"), "")
	    .def("Reset", &Statistics::Reset, "")
	    .def("SetNotPresent", &Statistics::SetNotPresent, "");

	trace.def(py::init([] { return std::make_shared<Trace>(nullptr, nullptr, nullptr, Traceable::ReadFunctionType()); }),
	          "")
	    .def(py::init([](Environment* env, Scheduler* scheduler, const std::shared_ptr<Traceable>& traceable) {
		         RequireTraceable(traceable);
		         return std::make_shared<Trace>(env, scheduler, traceable);
	         }),
	         py::arg("env"), py::arg("scheduler"), py::arg("traceable"), "")
	    .def(py::init([](Environment* env, Scheduler* scheduler, const std::shared_ptr<Traceable>& traceable,
	                     Traceable::ReadFunctionType read) {
		         RequireTraceable(traceable);
		         return std::make_shared<Trace>(env, scheduler, traceable, std::move(read));
	         }),
	         py::arg("env"), py::arg("scheduler"), py::arg("traceable"), py::arg("mRead"), "")
	    .def_property_readonly("BeforeLastPoint", py::cpp_function(&Trace::BeforeLastPoint, Unlocked()), "")
	    .def_property_readonly("Count", py::cpp_function(&Trace::Count, Unlocked()), "")
	    .def_property_readonly("LastPoint", py::cpp_function(&Trace::LastPoint, Unlocked()), "")
	    .def_property_readonly(
	        "NewPointEvent", [](Trace& self) -> Core::Event& { return self.NewPointEvent(); },
	        py::return_value_policy::reference_internal, "")
	    .def_property_readonly(
	        "OnPoint", [](Trace& self) -> Trace::OnPointCallback& { return self.OnPoint(); },
	        py::return_value_policy::reference_internal, "")
	    .def_property_readonly("Present", py::cpp_function(&Trace::Present, Unlocked()), "")
	    .def_property_readonly("Traceable", &Trace::Traceable, "")
	    .def("Read", &Trace::Read, Unlocked(), "")
	    .def("SetNotPresent", &Trace::SetNotPresent, Unlocked(), "");
}

} // namespace tq
