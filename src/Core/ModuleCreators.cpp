// Placeholders of the creator list: an area that is part of the program defines its entry
// (TARQO_MODULE_CREATOR), which the linker prefers to the weak one here.
#include "Core/ModuleCreator.h"

namespace Core::ModuleCreators {

#define TARQO_MODULE(area) \
	__attribute__((weak)) ModuleCreator* area() { return nullptr; }
#include "Core/ModuleCreators.def"
#undef TARQO_MODULE

} // namespace Core::ModuleCreators
