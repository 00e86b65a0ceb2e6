// tarqo.Runtime.BaseType and tarqo.Runtime.DataDefinition: how a value is stored, and how a
// piece of data is stored and presented, by reference to a base type and a compu method (whose
// class the compu-method unit registers before).
#include "python/Casters.h"
#include "python/Runtime/ModelBinding.h"

#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataDefinition.h"

namespace py = pybind11;

namespace tq {

void register_Runtime_BaseType(const NamespaceLookup& lookup) {
	using namespace RuntimeModel;
	using Runtime::BaseType;
	using Runtime::CompuMethod;
	using Runtime::DataDefinition;
	auto& runtime = lookup("Runtime");

	ConfiguredClass<BaseType, Core::ResolverObject>(
	    runtime, "BaseType",
	    "Represents the serializable base type identifier information associated with a given resolvable object",
	    NoMembers, [](auto& cls) { DefUnlockedProperty(cls, "Size", &BaseType::Size); });

	// Both references resolve through the application's resolver.
	auto references = [](auto& cls) {
		DefUnlockedProperty(
		    cls, "BaseType", [](const DataDefinition& self) { return self.BaseType(); }, "Get the base type\n\t ");
		DefUnlockedProperty(cls, "CompuMethod", [](const DataDefinition& self) { return self.CompuMethod(); });
	};
	auto fromObjects = [](auto& cls) {
		cls.def_static(
		    "New",
		    [](const std::shared_ptr<BaseType>& baseType, const std::shared_ptr<CompuMethod>& compuMethod) {
			    RequireObject(baseType.get(), "DataDefinition.New", "baseType");
			    RequireObject(compuMethod.get(), "DataDefinition.New", "compuMethod");
			    py::gil_scoped_release unlocked;
			    return DataDefinition::New(baseType, compuMethod);
		    },
		    py::arg("baseType"), py::arg("compuMethod"), "");
	};
	ConfiguredClass<DataDefinition, Core::ResolverObject>(
	    runtime, "DataDefinition",
	    "DataDefinition gives the definition of how a piece of data\n should be stored and presented \n ", references,
	    fromObjects);
}

} // namespace tq
