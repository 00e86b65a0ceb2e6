#pragma once

#include "Core/Callback.h"
#include "Core/Object.h"

#include <memory>
#include <string>
#include <vector>

namespace morvadelle::tarqo::rpc::Core {
class Application;
}

namespace Core {

class Module;

// Represents a collection of managed application modules
class ModuleManager : public Object {
public:
	using Setup = morvadelle::tarqo::rpc::Core::Application;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// Get a module by name, loading it if neccessary
	virtual std::shared_ptr<Module> GetModule(const std::string& name) = 0;
	// The loaded module, or a new one initialised for the setup being loaded (may be null).
	virtual std::shared_ptr<Module> LoadModule(const std::string& name, const Setup* setup) = 0;
	// The module if it is loaded; never loads one.
	virtual std::shared_ptr<Module> GetModuleIfLoaded(const std::string& name) const = 0;
	// The names of the loaded modules, in no particular order.
	virtual std::vector<std::string> LoadedModules() const = 0;
	// Fired once for every module the manager creates, before it is initialised.
	virtual Callback<void(Module*)>& OnModuleLoaded() = 0;
};

} // namespace Core
