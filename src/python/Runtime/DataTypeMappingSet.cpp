// Data-type mappings, systems and the run-time module objects. Registers, in tarqo.Runtime and in
// this order: DataTypeMappingSet, DataTypeMapping, Module, PointCache, System, Utilization.
// A point cache's handler only stores into the cache's ring and never takes the interpreter, so
// PullLatestValues may wait for the ring with the interpreter held.
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/DataTypeMappingSet.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/Module.h"
#include "Runtime/PointCache.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/Utilization.h"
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

	tq::class_<Runtime::Module, Core::Module>(runtime, "Module", "Represents a runtime module").def(py::init<>(), "");

	using Runtime::PointCache;
	tq::class_<PointCache, Core::Object>(
	    runtime, "PointCache",
	    "Represents a managed collection of cacheable point objects with controlled access to their values")
	    .def(py::init<const PointCache::PointCallback&>(), py::arg("cb"), "")
	    .def(py::init<const PointCache::PointCallback&, uint64_t>(), py::arg("cb"), py::arg("maximumSize"), "")
	    .def(py::init<const PointCache::TracePointCallback&>(), py::arg("cb"), "")
	    .def(py::init<const PointCache::TracePointCallback&, uint64_t>(), py::arg("cb"), py::arg("maximumSize"), "")
	    .def_property_readonly("MaximumSize", &PointCache::MaximumSize, "")
	    .def("PullLatestValues", &PointCache::PullLatestValues, "");

	ConfiguredClass<Runtime::System, Core::ResolverObject>(runtime, "System", "", Constructible);

	using Runtime::Utilization;
	tq::class_<Utilization, Runtime::Component>(runtime, "Utilization", "Represents channel utilization statistics")
	    .def_property_readonly(
	        "Signal", [](Utilization& self) { return self.Signal(); }, py::return_value_policy::reference_internal, "")
	    .def_static(
	        "New", [] { return Utilization::New(); }, "")
	    .def_static(
	        "New",
	        [](uint64_t averageSamples) {
		        // An average over no sample would publish nothing.
		        if (averageSamples == 0)
			        throw py::value_error("averageSamples must be at least 1");
		        return Utilization::New(averageSamples);
	        },
	        py::arg("averageSamples"), "")
	    .def("AddUtilized", &Utilization::AddUtilized, py::arg("percentOfSecond"), "");
}

} // namespace tq
