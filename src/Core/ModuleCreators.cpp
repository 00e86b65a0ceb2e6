// Placeholders of the creator list and of the module class checks: an area that is part of the
// program defines both (TARQO_MODULE_CREATOR), which the linker prefers to the weak ones here.
#include "Core/ModuleCreator.h"

namespace Core::ModuleCreators {

#define TARQO_MODULE(area) \
	__attribute__((weak)) ModuleCreator* area() { return nullptr; }
#include "Core/ModuleCreators.def"
#undef TARQO_MODULE

} // namespace Core::ModuleCreators

namespace Core::ModuleClasses {

#define TARQO_MODULE(area) \
	__attribute__((weak)) bool area(const Module&) { return false; }
#include "Core/ModuleCreators.def"
#undef TARQO_MODULE

} // namespace Core::ModuleClasses
