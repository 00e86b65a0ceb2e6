// tarqo.Runtime.SystemMapping and tarqo.Runtime.DataMapping: a system mapping made from its
// configuration, and one of its entries, which ties a system signal to the variable data
// prototype or trigger that carries it.
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/SystemMapping.h"
#include "Runtime/Trigger.h"
#include "Runtime/VariableDataPrototype.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_SystemMapping(const NamespaceLookup& lookup) {
	using namespace RuntimeModel;
	using Runtime::DataMapping;
	using Runtime::SystemMapping;
	auto& runtime = lookup("Runtime");

	ConfiguredClass<SystemMapping, Core::ResolverObject>(runtime, "SystemMapping", "");

	// Target resolves through the application's resolver (a failure is logged once and tried
	// again later): None, a VariableDataPrototype or a Trigger.
	tq::class_<DataMapping> dataMapping(runtime, "DataMapping", "");
	DefUnlockedProperty(dataMapping, "Target", [](const DataMapping& self) { return self.Target(); });
	dataMapping
	    .def(
	        "assign", [](DataMapping& self, const DataMapping& other) -> DataMapping& { return self = other; },
	        py::arg(""), py::return_value_policy::reference_internal, "")
	    .def("IsSystemSignalMatch", &DataMapping::IsSystemSignalMatch, py::arg("ref"), "");
}

} // namespace tq
