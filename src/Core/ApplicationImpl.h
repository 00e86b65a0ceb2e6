#pragma once

#include "Core/Application.h"
#include "Core/Callback.h"

#include <mutex>
#include <shared_mutex>

namespace Core {

class ModuleManagerImpl;
class ResolverService;
class StatisticsImpl;
class TaskInterface;

// The application: builds the task manager, the resolver, the module manager and the statistics
// object, loads the setup it is given, and tears everything down again.
class ApplicationImpl final : public Application {
public:
	// Use Application::New: an application is always held in shared ownership.
	ApplicationImpl();
	~ApplicationImpl() override;

	void Initialize(bool loadAllModules, std::string_view setupPath = {}) override;
	std::shared_ptr<ModuleManager> GetModuleManager() const override;
	std::shared_ptr<Tasks> GetTasks() const override;
	std::shared_ptr<Resolver> GetResolver() const override;
	std::shared_ptr<Statistics> GetStatistics() const override;
	SerializeResult Serialize() override;
	void Free() override;
	Callback<void()>& OnFree() override { return onFree; }
	// Replaces the resolver (with a new root) and the statistics object and loads the modules
	// that were loaded again, in their order; the task manager stays.
	void Reset() override;
	std::string GetSetupName() const override;
	Callback<void()>& OnSetupNameChanged() override { return onSetupChanged; }
	std::string GetSetupPath() const override;
	Callback<void()>& OnSetupPathChanged() override { return onSetupChanged; }
	void SetSetupPath(std::string_view path) override;
	std::optional<std::string> LoadRequested() const override;
	void RequestLoad(std::string_view pathOrEmpty) override;
	std::vector<std::string> GetPreferredLanguages() const override;
	void SetPreferredLanguages(std::vector<std::string> languages) override;
	std::string SelectLanguage(const morvadelle::tarqo::rpc::Core::LocalizableString& text) const override;

	// The resolver service registered with the RPC module, or null.
	std::shared_ptr<ResolverService> GetResolverService() const;

private:
	std::shared_ptr<ModuleManagerImpl> GetModuleManagerImpl() const;
	// Builds the resolver, the module manager and the statistics object, loads the RPC and
	// Scripting modules, adds the Core services, then loads `modules` in order.
	void Build(const std::vector<std::string>& modules);
	// Unloads the modules and destroys the module manager, the task manager (unless kept) and
	// the resolver, in this order.
	void TearDown(bool keepTasks);
	void LoadSetup(const std::string& path);
	void LoadSetupTask(TaskInterface& task, const std::string& path, std::string& label);

	Callback<void()> onFree;
	Callback<void()> onSetupChanged;

	// Guards the parts and the load request; never held while calling out.
	mutable std::mutex partsMutex;
	std::optional<std::string> loadRequest;
	std::shared_ptr<ModuleManagerImpl> moduleManager;
	std::shared_ptr<Tasks> tasks;
	std::shared_ptr<Resolver> resolver;
	std::shared_ptr<StatisticsImpl> statistics;
	std::shared_ptr<ResolverService> resolverService;

	mutable std::mutex setupMutex;
	std::string setupName;
	std::string setupPath;

	mutable std::shared_mutex languagesLock;
	std::vector<std::string> preferredLanguages;
};

// Holds back the resolver service's watch updates while a bulk change of the model runs.
class SuppressResolverServiceUpdates {
public:
	explicit SuppressResolverServiceUpdates(Application* app);
	~SuppressResolverServiceUpdates();
	SuppressResolverServiceUpdates(const SuppressResolverServiceUpdates&) = delete;
	SuppressResolverServiceUpdates& operator=(const SuppressResolverServiceUpdates&) = delete;

private:
	Application* application;
	// The service paused here, resumed by the destructor even when the application has
	// replaced it meanwhile.
	std::shared_ptr<ResolverService> service;
};

} // namespace Core
