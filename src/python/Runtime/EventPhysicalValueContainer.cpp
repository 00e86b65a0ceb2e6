// tarqo.Runtime.EventPhysicalValueContainer and tarqo.Runtime.EventEncoderDecoder: the
// data-less base of decoded values and the interface of a payload layout, which the
// signal-based I-PDU implements. Python can neither make an encoder nor implement one.
#include "python/Casters.h"

#include "Runtime/EventEncoderDecoder.h"
#include "Runtime/EventPhysicalValueContainer.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_EventPhysicalValueContainer(const NamespaceLookup& lookup) {
	using Runtime::EventEncoderDecoder;
	using Runtime::EventPhysicalValueContainer;
	auto& runtime = lookup("Runtime");

	tq::class_<EventPhysicalValueContainer>(runtime, "EventPhysicalValueContainer", "")
	    .def(py::init<const EventPhysicalValueContainer&>(), "")
	    .def(
	        "assign",
	        [](EventPhysicalValueContainer& self, const EventPhysicalValueContainer& other)
	            -> EventPhysicalValueContainer& { return self = other; },
	        py::arg(""), py::return_value_policy::reference_internal, "");

	// `data` is a sequence of ints from 0 to 255 (a list, tuple or bytearray; not bytes or str).
	// Implementations take their own locks: the interpreter is released around the calls.
	using Unlocked = py::call_guard<py::gil_scoped_release>;
	tq::class_<EventEncoderDecoder>(runtime, "EventEncoderDecoder", "")
	    .def_property_readonly("PDULength", py::cpp_function(&EventEncoderDecoder::PDULength, Unlocked()),
	                           py::return_value_policy::reference_internal, "")
	    .def(
	        "assign",
	        [](EventEncoderDecoder& self, const EventEncoderDecoder& other) -> EventEncoderDecoder& {
		        return self = other;
	        },
	        py::arg(""), py::return_value_policy::reference_internal, "")
	    .def("EventDecode", &EventEncoderDecoder::EventDecode, py::arg("data"), Unlocked(), "")
	    .def("EventEncode", &EventEncoderDecoder::EventEncode, py::arg("value"), Unlocked(), "");
}

} // namespace tq
