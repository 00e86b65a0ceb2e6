// tarqo.Runtime.SystemSignal and tarqo.Runtime.SystemSignalGroup: signals of the whole system
// (made empty, from a configuration message, or from a description and a read function that
// makes the signal's current point on demand) and groups of them. A Python read function is
// kept with the environment of the thread that made the signal; a thread no environment
// provider knows cannot make one (RuntimeError).
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/Environment.h"
#include "Runtime/Scheduler.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/SystemSignalGroup.h"
#include "Runtime/SystemSignalPoint.h"

#include <optional>
#include <string_view>

namespace py = pybind11;

namespace tq {

void register_Runtime_SystemSignal(const NamespaceLookup& lookup) {
	using namespace RuntimeModel;
	using Runtime::SystemSignal;
	using Runtime::SystemSignalGroup;
	auto& runtime = lookup("Runtime");

	ConfiguredClass<SystemSignal, Runtime::Signal>(
	    runtime, "SystemSignal",
	    "Represents a runtime signal which contains data internal to the function of the runtime system (eg pending "
	    "traffic, pending frame count, etc)",
	    NoMembers, [](auto& cls) {
		    cls.def_static("New", py::overload_cast<>(&SystemSignal::New));
		    cls.def_static(
		        "New",
		        [](std::string_view description, Runtime::Traceable::ReadFunctionType read) {
			        return SystemSignal::New(description, std::move(read));
		        },
		        py::arg("description"), py::arg("read"));
		    cls.def(
		        "NewPoint",
		        [](SystemSignal& self, const std::optional<Runtime::Value>& physicalValue,
		           const std::optional<Runtime::Value>& internalValue, bool valid,
		           const Runtime::Timestamp& timestamp) {
			        return self.NewPoint(physicalValue, internalValue, valid, timestamp);
		        },
		        py::arg("physicalValue"), py::arg("internalValue"), py::arg("valid"), py::arg("timestamp"));
	    });

	ConfiguredClass<SystemSignalGroup, Runtime::Traceable>(
	    runtime, "SystemSignalGroup", "Represents a group of related system signals\n ", NoMembers, [](auto& cls) {
		    cls.def_static("New", py::overload_cast<>(&SystemSignalGroup::New));
		    cls.def_static(
		        "New", [](std::string_view description) { return SystemSignalGroup::New(description); },
		        py::arg("description"));
	    });
}

} // namespace tq
