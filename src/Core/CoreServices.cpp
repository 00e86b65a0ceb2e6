// Placeholders: the RPC area defines these, and the linker prefers its definitions.
#include "Core/CoreServices.h"

namespace Core::CoreServices {

__attribute__((weak)) std::shared_ptr<Object> Add(Module&, Application&) {
	return nullptr;
}

__attribute__((weak)) void PauseUpdates(Object&) {}

__attribute__((weak)) void ResumeUpdates(Object&) {}

} // namespace Core::CoreServices
