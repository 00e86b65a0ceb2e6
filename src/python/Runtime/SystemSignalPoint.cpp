// tarqo.Runtime.SystemSignalPoint: one value of a system signal at one point in time, made by
// New for a given signal (or none); the handle returned is the point's only owner.
#include "python/Casters.h"

#include "Runtime/SystemSignal.h"
#include "Runtime/SystemSignalPoint.h"

#include <optional>

namespace py = pybind11;

namespace tq {

void register_Runtime_SystemSignalPoint(const NamespaceLookup& lookup) {
	using Runtime::SystemSignalPoint;
	tq::class_<SystemSignalPoint, Runtime::SignalPoint>(lookup("Runtime"), "SystemSignalPoint",
	                                                    "Represents a system signal value at a given time")
	    .def_static(
	        "New",
	        [](const std::shared_ptr<Runtime::SystemSignal>& systemSignal,
	           const std::optional<Runtime::Value>& physicalValue, const std::optional<Runtime::Value>& internalValue,
	           bool valid, const Runtime::Timestamp& timestamp) {
		        return SystemSignalPoint::New(systemSignal, physicalValue, internalValue, valid, timestamp);
	        },
	        py::arg("systemSignal"), py::arg("physicalValue"), py::arg("internalValue"), py::arg("valid"),
	        py::arg("timestamp"));
}

} // namespace tq
