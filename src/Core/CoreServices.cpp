// Placeholder: the RPC area defines Add, and the linker prefers its definition.
#include "Core/CoreServices.h"

namespace Core::CoreServices {

__attribute__((weak)) std::shared_ptr<ResolverService> Add(Module&, Application&) {
	return nullptr;
}

} // namespace Core::CoreServices
