// Data-type mappings, systems and the run-time module objects. Registers, in tarqo.Runtime and in
// this order: DataTypeMappingSet, DataTypeMapping, Module, PointCache, System, Utilization.
// Module, PointCache and Utilization come with the Python classes of the scheduler and
// components (their Python bases Module, Object and Component, and the callbacks PointCache
// takes): they go in at the places marked below.
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/DataTypeMappingSet.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/System.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_DataTypeMappingSet(const NamespaceLookup& lookup) {
	using namespace RuntimeModel;
	using Runtime::DataTypeMapping;
	auto& runtime = lookup("Runtime");

	ConfiguredClass<Runtime::DataTypeMappingSet, Core::ResolverObject>(runtime, "DataTypeMappingSet", "");

	// Each side resolves through the set's application once it can be found, and is kept.
	tq::class_<DataTypeMapping> mapping(runtime, "DataTypeMapping", "");
	DefUnlockedProperty(mapping, "ApplicationDataType",
	                    [](const DataTypeMapping& self) { return self.ApplicationDataType(); });
	DefUnlockedProperty(mapping, "ImplementationDataType",
	                    [](const DataTypeMapping& self) { return self.ImplementationDataType(); });
	mapping.def(
	    "assign", [](DataTypeMapping& self, const DataTypeMapping& other) -> DataTypeMapping& { return self = other; },
	    py::arg(""), py::return_value_policy::reference_internal, "");

	// Module, then PointCache, go here.

	ConfiguredClass<Runtime::System, Core::ResolverObject>(runtime, "System", "", Constructible);

	// Utilization goes here.
}

} // namespace tq
