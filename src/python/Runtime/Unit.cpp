// tarqo.Runtime.Unit: the unit of a physical value, made from a display name or a
// configuration message.
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/Unit.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_Unit(const NamespaceLookup& lookup) {
	using namespace RuntimeModel;
	using Runtime::Unit;

	ConfiguredClass<Unit, Core::ResolverObject>(
	    lookup("Runtime"), "Unit",
	    "Represents a unit for a physical value, such as \"volts\" or \"mph\".\n\n This is optionally its own object, "
	    "as that's how AUTOSAR represents CompuMethod Units,\n however in our archicture this can also be bypassed by "
	    "setting a Unit directly on\n the CompuMethod.\n ",
	    [](auto& cls) {
		    // Fixed when the unit was made: no lock.
		    cls.def_property_readonly("DisplayName", &Unit::DisplayName,
		                              "Get the \"Display Name\" of the Unit, AKA the Unit String\n \n Examples are "
		                              "\"V\" for volts, \"mph\", or \"1/min\" for engine speed.\n\t ");
	    },
	    [](auto& cls) {
		    // A str, bytes or bytearray is a display name; anything else reaches New(config).
		    cls.def_static(
		        "New", [](const std::string& displayName) { return Unit::New(displayName); }, py::arg("displayName"),
		        "");
	    });
}

} // namespace tq
