// tarqo.Runtime.Timestamp, tarqo.Runtime.PointLevel and tarqo.Runtime.ProcessingFlags: the
// run-time timestamp (signed nanoseconds since 2007-01-01 00:00:00 UTC), the data-flow level of
// a point and the flags that steer its processing. Values only: no member takes a lock or
// releases the interpreter. Every count stays within the signed 64-bit range: a result beyond
// it raises OverflowError instead of wrapping.
#include "python/Casters.h"

#include "Runtime/Point.h"
#include "Runtime/Timestamp.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace py = pybind11;

namespace tq {

namespace {

using Runtime::PointLevel;
using Runtime::ProcessingFlags;
using Runtime::Timestamp;
using Nanos = std::chrono::nanoseconds;

// The timestamp of a count computed wide, or OverflowError.
Timestamp Checked(__int128 nanos) {
	if (nanos < std::numeric_limits<int64_t>::min() || nanos > std::numeric_limits<int64_t>::max())
		throw std::overflow_error("Timestamp out of range");
	return Timestamp(Nanos(static_cast<int64_t>(nanos)));
}

__int128 Count(const Timestamp& t) {
	return t.NanosSince1Jan2007().count();
}

__int128 Count(const WideDuration& d) {
	if (!d.representable)
		throw std::overflow_error("Timestamp out of range");
	return d.nanoseconds;
}

void BindTimestamp(py::module_& runtime) {
	tq::class_<Timestamp>(runtime, "Timestamp", "Represents a signal point value timestamp")
	    .def(py::init<>())
	    .def(py::init([](uint64_t nanos) {
		         if (nanos > uint64_t(std::numeric_limits<int64_t>::max()))
			         throw std::overflow_error("Timestamp out of range");
		         return Timestamp(Nanos(static_cast<int64_t>(nanos)));
	         }),
	         py::arg("nanosSince1Jan2007"))
	    .def(py::init<const Timestamp&>())
	    .def(py::init([](const LocalDateTime& t) {
		         return Checked(__int128(t.seconds) * 1000000000 + __int128(t.microseconds) * 1000 -
		                        Timestamp::EpochOffset.count());
	         }),
	         py::arg("timePoint"))
	    .def_property_readonly(
	        "DateTime",
	        [](const Timestamp& self) {
		        // Nanoseconds since the Unix epoch must fit the system clock's count.
		        Checked(Count(self) + Timestamp::EpochOffset.count());
		        return self.DateTime();
	        },
	        "")
	    .def_property_readonly(
	        "NanosSince1Jan2007", [](const Timestamp& self) { return self.NanosSince1Jan2007(); }, "")
	    .def(
	        "assign", [](Timestamp& self, const Timestamp& rhs) -> Timestamp& { return self = rhs; }, py::arg("rhs"),
	        py::return_value_policy::reference_internal, "")
	    .def_static(
	        "FromUnixTime",
	        [](int64_t unixTime) {
		        return Checked(__int128(unixTime) * 1000000000 - Timestamp::EpochOffset.count());
	        },
	        py::arg("unixTime"), "")
	    .def_static("Now", &Timestamp::Now, "")
	    .def_static(
	        "MakeTimestampDiffString",
	        [](const Timestamp& then, const Timestamp& now) { return Timestamp::MakeTimestampDiffString(then, now); },
	        py::arg("then"), py::arg("now"), "")
	    .def("__str__", &Timestamp::ToString, "")
	    .def(
	        "__eq__", [](const Timestamp& self, const Timestamp& rhs) { return self == rhs; }, py::arg("rhs"), "")
	    .def(
	        "__ne__", [](const Timestamp& self, const Timestamp& rhs) { return !(self == rhs); }, py::arg("rhs"), "")
	    .def(
	        "__sub__",
	        [](const Timestamp& self, const Timestamp& rhs) {
		        return Checked(Count(self) - Count(rhs)).NanosSince1Jan2007();
	        },
	        py::arg("rhs"), "")
	    .def(
	        "__add__", [](const Timestamp& self, const WideDuration& rhs) { return Checked(Count(self) + Count(rhs)); },
	        py::arg("rhs"), "")
	    .def(
	        "__sub__", [](const Timestamp& self, const WideDuration& rhs) { return Checked(Count(self) - Count(rhs)); },
	        py::arg("rhs"), "")
	    .def(
	        "__isub__",
	        [](Timestamp& self, const Timestamp& rhs) -> Timestamp& {
		        return self = Checked(Count(self) - Count(rhs));
	        },
	        py::arg("rhs"), py::return_value_policy::reference_internal, "")
	    .def(
	        "__iadd__",
	        [](Timestamp& self, const Timestamp& rhs) -> Timestamp& {
		        return self = Checked(Count(self) + Count(rhs));
	        },
	        py::arg("rhs"), py::return_value_policy::reference_internal, "");
}

void BindPointLevel(py::module_& runtime) {
	using Primary = PointLevel::Primary;
	tq::class_<PointLevel> level(runtime, "PointLevel",
	                             "Represents the data flow level of a given data element or sub-element");
	level.def(py::init<>(), "doc")
	    .def(py::init<Primary>(), py::arg("p"), "doc")
	    .def(py::init<Primary, int8_t>(), py::arg("p"), py::arg("s"))
	    // The first argument is the previous level, the second the new primary level.
	    .def(py::init<const PointLevel&, Primary>(), py::arg("p"), py::arg("prev"))
	    .def(py::init<const PointLevel&>());
	py::enum_<Primary>(level, "Primary", py::arithmetic(), "")
	    .value("Unknown", Primary::Unknown)
	    .value("DataLinkPDU", Primary::DataLinkPDU)
	    .value("NetworkPDU", Primary::NetworkPDU)
	    .value("InteractionPDU", Primary::InteractionPDU)
	    .value("SignalPDU", Primary::SignalPDU)
	    .value("Signal", Primary::Signal)
	    .export_values();
	level.def_readwrite("primary", &PointLevel::primary)
	    .def_readwrite("secondary", &PointLevel::secondary)
	    .def_static("PrimaryToString", &PointLevel::PrimaryToString, py::arg("p"), "")
	    .def_static("MaxSecondary", &PointLevel::MaxSecondary, "")
	    .def("__str__", &PointLevel::ToString, "")
	    .def(
	        "__eq__", [](const PointLevel& self, const PointLevel& other) { return self == other; },
	        py::arg("other"), "")
	    .def(
	        "__ne__", [](const PointLevel& self, const PointLevel& other) { return !(self == other); },
	        py::arg("other"), "");
}

} // namespace

void register_Runtime_Timestamp(const NamespaceLookup& lookup) {
	BindTimestamp(lookup("Runtime"));
	BindPointLevel(lookup("Runtime"));
	py::enum_<ProcessingFlags>(lookup("Runtime"), "ProcessingFlags", "")
	    .value("NONE", ProcessingFlags::NONE)
	    .value("Export", ProcessingFlags::Export)
	    .value("InhibitTrafficDistributed", ProcessingFlags::InhibitTrafficDistributed)
	    .value("InhibitTraceSubmit", ProcessingFlags::InhibitTraceSubmit);
}

} // namespace tq
