#pragma once

#include "Core/ModuleManager.h"

#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>

namespace Core {

class Application;
class ModuleCreator;
class TaskInterface;

// Creates the modules of one application from the creator list, on first request, and unloads
// them in the reverse order of their loading.
class ModuleManagerImpl : public ModuleManager {
public:
	// The application must be held in shared ownership; the manager does not keep it alive and
	// creates no module once it has died.
	explicit ModuleManagerImpl(Application* app);
	~ModuleManagerImpl() override;

	std::shared_ptr<Module> GetModule(const std::string& name) override;
	std::shared_ptr<Module> LoadModule(const std::string& name, const Setup* setup) override;
	std::shared_ptr<Module> GetModuleIfLoaded(const std::string& name) const override;
	std::vector<std::string> LoadedModules() const override;
	Callback<void(Module*)>& OnModuleLoaded() override { return onModuleLoaded; }

	// Takes the creators of the creator list (a later one replaces an earlier of the same name).
	void RegisterStaticCreators();
	// Loads every module of the creator list, in its order.
	void LoadAllModules();
	// Initialises every loaded module again (creation type Reinitialized), reporting on the task.
	void InitializeModules(TaskInterface* task = nullptr);
	// Links every loaded module under the root of the application's current resolver.
	void RelinkModules();
	// Unloads the modules in the reverse order of their loading.
	void UnloadAllModules();
	// The names of the modules whose initialisation finished, in that order.
	std::vector<std::string> LoadOrder() const;

private:
	struct Entry {
		std::string name;
		std::shared_ptr<Module> module;
		ModuleCreator* creator;
	};

	std::shared_ptr<Module> CreateModule(Application& app, ModuleCreator& creator, const Setup* setup);
	// Removes the entry of a module whose initialisation failed and unlinks it from the root.
	void Discard(Application& app, const std::string& name, const std::shared_ptr<Module>& module) noexcept;

	Application* application;
	std::weak_ptr<Object> applicationOwner;
	Callback<void(Module*)> onModuleLoaded;
	std::atomic<bool> shuttingDown{false};
	mutable std::recursive_mutex mutex;
	std::unordered_map<std::string, Entry> loaded;
	std::list<std::string> loadOrder;
	std::unordered_map<std::string, ModuleCreator*> creators;
};

} // namespace Core
