// The empty factories of modules that are not part of the program. Kept apart from their callers,
// so that no call is bound to these definitions at compile time.
#include "AUTOSAR/Classic/ModuleFactories.h"

namespace AUTOSAR::Classic::BSWFactories {

#define TARQO_SINGLE_BSW(Module, field) \
	__attribute__((weak)) BSWFactory Module() { return {}; }
#define TARQO_DRIVER_BSW(Module, field) TARQO_SINGLE_BSW(Module, field)
#include "AUTOSAR/Classic/ModuleFactories.def"
#undef TARQO_SINGLE_BSW
#undef TARQO_DRIVER_BSW

} // namespace AUTOSAR::Classic::BSWFactories
