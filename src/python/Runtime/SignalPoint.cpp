// tarqo.Runtime.SignalPoint: one value of a signal at one point in time. The values are read
// from the point without a lock (a point does not change them) and converted anew on every read.
#include "python/Casters.h"

#include "Runtime/SignalPoint.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_SignalPoint(const NamespaceLookup& lookup) {
	using Runtime::SignalPoint;
	auto copied = py::return_value_policy::reference_internal;
	tq::class_<SignalPoint, Runtime::Point>(
	    lookup("Runtime"), "SignalPoint",
	    "Represents a specfic value of a signal at a point in time.\n\n The data type of the physical value and the "
	    "internal value may be\n different. For example, state encoded signals have a numeric internal\n value, but a "
	    "string physical value.\n ")
	    .def_property_readonly("InternalValue", &SignalPoint::InternalValue, copied,
	                           "Get native representation of the signal\n\t ")
	    .def_property_readonly("PhysicalValue", &SignalPoint::PhysicalValue, copied,
	                           "Get the interpreted or \"logical\" value, \n which is calculated from the internal "
	                           "value.\n\t ")
	    .def_property_readonly("Valid", &SignalPoint::Valid, copied,
	                           "Denotes if the signal's value is \"invalid\" (when set to false).\n This is different "
	                           "from being not present. An invalid value\n means the signal was set, but the value it "
	                           "was set to\n was outside some validation parameters.\n\t ");
}

} // namespace tq
