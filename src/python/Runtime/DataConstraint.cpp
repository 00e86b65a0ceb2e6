// tarqo.Runtime.DataConstraint and tarqo.Runtime.CompuMethod: the limits that narrow a
// conversion, and the conversion between internal and physical values. The numbers cross as
// "Numeric" and "Union[Numeric, str]" (python/Casters.h).
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/CompuMethod.h"
#include "Runtime/DataConstraint.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_DataConstraint(const NamespaceLookup& lookup) {
	using namespace RuntimeModel;
	using Runtime::CompuMethod;
	using Runtime::DataConstraint;
	auto& runtime = lookup("Runtime");

	ConfiguredClass<DataConstraint, Core::ResolverObject>(runtime, "DataConstraint", "", Constructible);

	// The conversions read tables that need no lock once initialised; before that, and for a
	// constraint, they read a configuration under its lock, so the interpreter is released.
	// Each comes without and with `constraints` (None for none).
	auto conversions = [](auto& cls) {
		cls.def(
		       "InternalToPhysical",
		       [](const CompuMethod& self, const Core::Numeric& internal) {
			       return self.InternalToPhysical(internal, nullptr);
		       },
		       py::arg("internal"), Unlocked(), "")
		    .def("InternalToPhysical", &CompuMethod::InternalToPhysical, py::arg("internal"), py::arg("constraints"),
		         Unlocked(), "")
		    .def(
		        "PhysicalToInternal",
		        [](const CompuMethod& self, const CompuMethod::PhysicalValue& physical) {
			        return self.PhysicalToInternal(physical, nullptr);
		        },
		        py::arg("physical"), Unlocked(), "")
		    .def("PhysicalToInternal", &CompuMethod::PhysicalToInternal, py::arg("physical"), py::arg("constraints"),
		         Unlocked(), "");
	};
	ConfiguredClass<CompuMethod, Core::ResolverObject>(
	    runtime, "CompuMethod",
	    "Represents the conversion and scaling between runtime values and their physical representations", NoMembers,
	    conversions);
}

} // namespace tq
