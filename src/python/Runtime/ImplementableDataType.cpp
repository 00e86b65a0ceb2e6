// tarqo.Runtime data types and port interfaces, in this order: ImplementableDataType with its
// nested Range, ImplementationDataType, the five application data types,
// SenderReceiverInterface, VariableDataPrototype, TriggerInterface, Trigger. Results typed as a
// base come back as their most derived registered class.
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/ApplicationArrayDataType.h"
#include "Runtime/ApplicationArrayElement.h"
#include "Runtime/ApplicationPrimitiveDataType.h"
#include "Runtime/ApplicationRecordDataType.h"
#include "Runtime/ApplicationRecordElement.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataConstraint.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/SenderReceiverInterface.h"
#include "Runtime/Trigger.h"
#include "Runtime/TriggerInterface.h"
#include "Runtime/VariableDataPrototype.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_ImplementableDataType(const NamespaceLookup& lookup) {
	using namespace RuntimeModel;
	using namespace Runtime;
	using Range = ImplementableDataType::Range;
	auto& runtime = lookup("Runtime");

	// The walk operations resolve through the application's resolver and take the types' locks.
	tq::class_<ImplementableDataType, Core::ResolverObject> implementable(runtime, "ImplementableDataType", "");
	tq::class_<Range>(implementable, "Range", "")
	    .def(py::init<uint64_t, uint64_t>(), py::arg("min"), py::arg("max"), "")
	    .def(py::init<const Range&>(), "")
	    .def_readwrite("Min", &Range::Min, "")
	    .def_readwrite("Max", &Range::Max, "");
	DefUnlockedProperty(implementable, "CompuMethod", [](const ImplementableDataType& t) { return t.CompuMethod(); });
	DefUnlockedProperty(implementable, "DataConstraints",
	                    [](const ImplementableDataType& t) { return t.DataConstraints(); });
	DefUnlockedProperty(implementable, "ImplementationDataType",
	                    [](const ImplementableDataType& t) { return t.ImplementationDataType(); });
	DefUnlockedProperty(implementable, "Quantity", [](const ImplementableDataType& t) { return t.Quantity(); });
	implementable.def(
	    "AddElement",
	    [](ImplementableDataType& self, std::shared_ptr<ImplementableDataType> element) {
		    RequireObject(element.get(), "AddElement", "element");
		    py::gil_scoped_release unlocked;
		    self.AddElement(std::move(element));
	    },
	    py::arg("element"), "");

	ConfiguredClass<ImplementationDataType, ImplementableDataType>(
	    runtime, "ImplementationDataType", "", NoMembers,
	    [](auto& cls) { DefUnlockedProperty(cls, "Size", &ImplementationDataType::Size); });
	ConfiguredClass<ApplicationPrimitiveDataType, ImplementableDataType>(runtime, "ApplicationPrimitiveDataType", "");
	ConfiguredClass<ApplicationRecordElement, ImplementableDataType>(runtime, "ApplicationRecordElement", "");
	ConfiguredClass<ApplicationRecordDataType, ImplementableDataType>(runtime, "ApplicationRecordDataType", "");
	ConfiguredClass<ApplicationArrayDataType, ImplementableDataType>(
	    runtime, "ApplicationArrayDataType", "", NoMembers, [](auto& cls) {
		    cls.def(
		        "SetElement",
		        [](ApplicationArrayDataType& self, std::shared_ptr<ApplicationArrayElement> element) {
			        RequireObject(element.get(), "SetElement", "element");
			        py::gil_scoped_release unlocked;
			        self.SetElement(std::move(element));
		        },
		        py::arg("element"), "");
	    });
	ConfiguredClass<ApplicationArrayElement, ImplementableDataType>(runtime, "ApplicationArrayElement", "");

	// The interfaces and triggers are concrete: Python constructs them empty, no callback fired.
	ConfiguredClass<SenderReceiverInterface, Core::ResolverObject>(runtime, "SenderReceiverInterface", "",
	                                                               Constructible);
	ConfiguredClass<VariableDataPrototype, Core::ResolverObject>(
	    runtime, "VariableDataPrototype", "", NoMembers, [](auto& cls) {
		    DefUnlockedProperty(cls, "RecordDataType", [](const VariableDataPrototype& p) { return p.RecordDataType(); });
	    });
	ConfiguredClass<TriggerInterface, Core::ResolverObject>(runtime, "TriggerInterface", "", Constructible);
	ConfiguredClass<Trigger, Core::ResolverObject>(runtime, "Trigger", "", Constructible);
}

} // namespace tq
