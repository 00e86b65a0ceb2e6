#pragma once

#include "Core/ResolverObject.h"

namespace Core {

class Application;

// Base class for all modules. Modules are discrete pieces of functionality.
//
// A module is created by the module manager from its area's creator (Core/ModuleCreator.h),
// linked under the resolver's root and initialised with its name as ID.
class Module : public ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// Called when the module is being unloaded. It may run while the application is being
	// destroyed: use `app`, never the module's own reference to its application.
	virtual void Unload(Application* app);
};

} // namespace Core
