#include "Core/ModuleManagerImpl.h"

#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/Module.h"
#include "Core/ModuleCreator.h"
#include "Core/Resolver.h"
#include "Core/ResolverRootObject.h"
#include "Core/Task.h"

#include <stdexcept>

namespace Core {

namespace {

constexpr const char* Tag = "ModuleManager";

std::shared_ptr<ResolverRootObject> RootOf(Application& app) {
	auto resolver = app.GetResolver();
	if (!resolver)
		throw std::runtime_error("The application has no resolver");
	return resolver->Root();
}

} // namespace

const std::type_info& ModuleManager::GetTypeInfo() const {
	return typeid(ModuleManager);
}

const void* ModuleManager::GetMostDerived() const {
	return static_cast<const ModuleManager*>(this);
}

ModuleManagerImpl::ModuleManagerImpl(Application* app)
    : application(app), applicationOwner(app ? app->weak_from_this() : std::weak_ptr<Object>()) {}

ModuleManagerImpl::~ModuleManagerImpl() {
	UnloadAllModules();
}

std::shared_ptr<Module> ModuleManagerImpl::GetModule(const std::string& name) {
	return LoadModule(name, nullptr);
}

std::shared_ptr<Module> ModuleManagerImpl::LoadModule(const std::string& name, const Setup* setup) {
	if (shuttingDown.load())
		return nullptr;
	{
		std::lock_guard lock(mutex);
		if (auto it = loaded.find(name); it != loaded.end())
			return it->second.module;
	}
	// The application is kept alive while its module is made; once it has died nothing is made.
	auto owner = applicationOwner.lock();
	if (!owner)
		return nullptr;
	ModuleCreator* creator = nullptr;
	{
		std::lock_guard lock(mutex);
		if (auto it = creators.find(name); it != creators.end()) {
			creator = it->second;
			creators.erase(it);
		}
	}
	if (!creator) {
		Log(Tag).e() << "Attempted to load " << name << " module, which was not found. Dynamic module loading not supported yet";
		return nullptr;
	}
	try {
		return CreateModule(*application, *creator, setup);
	} catch (const std::runtime_error& e) {
		Log(Tag).e() << e.what();
		return nullptr;
	}
}

std::shared_ptr<Module> ModuleManagerImpl::CreateModule(Application& app, ModuleCreator& creator, const Setup* setup) {
	const std::string name = creator.Name();
	std::shared_ptr<Module> module(creator.Create());
	if (!module) {
		Log(Tag).e() << "Error creating " << name;
		return nullptr;
	}
	module->LinkParent(RootOf(app));
	Log(Tag).o() << "Loaded module " << name;
	onModuleLoaded(module.get());
	{
		std::lock_guard lock(mutex);
		loaded.try_emplace(name, Entry{name, module, &creator});
	}

	Serialization::CreationParameters params = Serialization::CreationParameters::Default();
	params.Setup = setup;
	try {
		module->Initialize(&app, name, std::nullopt, params);
	} catch (...) {
		// A module that failed to initialise is not handed out, nor unloaded later.
		Discard(app, name, module);
		throw;
	}
	std::lock_guard lock(mutex);
	loadOrder.push_back(name);
	return module;
}

void ModuleManagerImpl::Discard(Application& app, const std::string& name, const std::shared_ptr<Module>& module) noexcept {
	{
		std::lock_guard lock(mutex);
		if (auto it = loaded.find(name); it != loaded.end() && it->second.module == module)
			loaded.erase(it);
	}
	try {
		RootOf(app)->UnlinkChild(module);
	} catch (const std::exception& e) {
		Log(Tag).e() << "Failed to unlink " << name << ": " << e.what();
	}
}

std::shared_ptr<Module> ModuleManagerImpl::GetModuleIfLoaded(const std::string& name) const {
	if (shuttingDown.load())
		return nullptr;
	std::lock_guard lock(mutex);
	auto it = loaded.find(name);
	return it == loaded.end() ? nullptr : it->second.module;
}

std::vector<std::string> ModuleManagerImpl::LoadedModules() const {
	std::lock_guard lock(mutex);
	std::vector<std::string> names;
	names.reserve(loaded.size());
	for (const auto& [name, entry] : loaded)
		names.push_back(name);
	return names;
}

std::vector<std::string> ModuleManagerImpl::LoadOrder() const {
	std::lock_guard lock(mutex);
	return {loadOrder.begin(), loadOrder.end()};
}

void ModuleManagerImpl::RegisterStaticCreators() {
	std::lock_guard lock(mutex);
	for (ModuleCreator* creator : ModuleCreator::Registry())
		creators[creator->Name()] = creator;
}

void ModuleManagerImpl::LoadAllModules() {
	for (ModuleCreator* creator : ModuleCreator::Registry())
		GetModule(creator->Name());
}

void ModuleManagerImpl::InitializeModules(TaskInterface* task) {
	if (task)
		task->SetProgress(0.0f);
	Serialization::CreationParameters params = Serialization::CreationParameters::Default();
	params.CreationType = Serialization::CreationParameters::Type::Reinitialized;
	const auto n = static_cast<float>(loaded.size());
	float i = 0;
	for (auto& [name, entry] : loaded) {
		if (task) {
			task->SetStatus("Initializing " + name);
			task->SetProgress(i / n);
		}
		entry.module->Initialize(application, name, entry.module->UUID(), params);
		++i;
	}
	if (task)
		task->SetProgress(1.0f);
}

void ModuleManagerImpl::RelinkModules() {
	auto root = RootOf(*application);
	for (auto& [name, entry] : loaded)
		entry.module->LinkParent(root);
}

void ModuleManagerImpl::UnloadAllModules() {
	std::vector<std::shared_ptr<Module>> unloaded;
	{
		shuttingDown.store(true);
		std::lock_guard lock(mutex);
		for (auto it = loadOrder.rbegin(); it != loadOrder.rend(); ++it) {
			auto found = loaded.find(*it);
			if (found == loaded.end())
				continue;
			try {
				found->second.module->Unload(application);
			} catch (const std::exception& e) {
				Log(Tag).e() << "Failed to unload " << *it << ": " << e.what();
			}
			unloaded.push_back(std::move(found->second.module));
			loaded.erase(found);
		}
		shuttingDown.store(false);
	}
	// The modules go after the lock, in the order of their unloading.
	for (auto& module : unloaded)
		module.reset();
}

} // namespace Core
