#include "python/Casters.h"

#include "Scripting/Module.h"

namespace tq {

void register_Scripting_Module(const NamespaceLookup& lookup) {
	tq::class_<Scripting::Module, Core::Module>(lookup("Scripting"), "Module", "Represents the scripting module");
}

} // namespace tq
