#include "Core/ApplicationImpl.h"

#include "Core/CoreServices.h"
#include "Core/Event.h"
#include "Core/Logger.h"
#include "Core/Module.h"
#include "Core/ModuleManagerImpl.h"
#include "Core/Resolver.h"
#include "Core/ResolverService.h"
#include "Core/ScheduledTask.h"
#include "Core/SetupFileAccess.h"
#include "Core/StatisticsImpl.h"
#include "Core/Tasks.h"

#include "morvadelle/tarqo/rpc/Core/Application.pb.h"
#include "morvadelle/tarqo/rpc/Core/Localization.pb.h"

#include <google/protobuf/util/json_util.h>

#include <locale>
#include <stdexcept>

namespace Core {

namespace {

// The IO module of the application, through which setups are read.
std::shared_ptr<SetupFileAccess> SetupFiles(ModuleManager& modules) {
	auto io = modules.GetModule("IO");
	auto* access = dynamic_cast<SetupFileAccess*>(io.get());
	if (!access)
		throw std::runtime_error("The IO module is not available");
	return std::shared_ptr<SetupFileAccess>(io, access);
}

bool EqualsIgnoringASCIICase(std::string_view a, std::string_view b) {
	if (a.size() != b.size())
		return false;
	for (std::size_t i = 0; i < a.size(); ++i) {
		auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
		if (lower(a[i]) != lower(b[i]))
			return false;
	}
	return true;
}

} // namespace

std::shared_ptr<Application> Application::New() {
	return std::make_shared<ApplicationImpl>();
}

ApplicationImpl::ApplicationImpl() = default;

ApplicationImpl::~ApplicationImpl() {
	Free();
}

void ApplicationImpl::Initialize(bool loadAllModules, std::string_view setupPathView) {
	const std::string path(setupPathView);
	{
		std::shared_ptr<ResolverService> service;
		std::lock_guard lock(partsMutex);
		service.swap(resolverService);
	}
	TearDown(false);
	auto newTasks = std::make_shared<Tasks>();
	{
		std::lock_guard lock(partsMutex);
		tasks = newTasks;
	}
	Build({});

	Log("Application").o() << "Setup: " << (path.empty() ? std::string("None") : path);
	if (!path.empty())
		LoadSetup(path);

	SetPreferredLanguages({"en"});
	try {
		const auto locale = std::locale("").name();
		Log("Localization").o() << "Locale: '" << locale << "'";
	} catch (const std::exception& e) {
		// A locale the environment names but the system lacks does not stop the start-up.
		Log("Localization").w() << "Unable to use the environment's locale: " << e.what();
	}
	{
		std::string joined;
		for (const auto& language : GetPreferredLanguages())
			joined += (joined.empty() ? "" : "', '") + language;
		Log("Localization").o() << "Selecting '" << joined << "' for signals";
	}

	if (loadAllModules)
		GetModuleManagerImpl()->LoadAllModules();
	GetResolver()->Dirty(false);
}

void ApplicationImpl::Build(const std::vector<std::string>& modules) {
	auto newResolver = std::make_shared<Resolver>();
	{
		std::lock_guard lock(partsMutex);
		resolver = newResolver;
	}
	newResolver->Initialize(this);

	auto manager = std::make_shared<ModuleManagerImpl>(this);
	auto newStatistics = std::make_shared<StatisticsImpl>();
	std::shared_ptr<StatisticsImpl> oldStatistics;
	{
		std::lock_guard lock(partsMutex);
		moduleManager = manager;
		oldStatistics = std::exchange(statistics, newStatistics);
	}
	oldStatistics.reset();
	newStatistics->Initialize(this, "Statistics");

	manager->RegisterStaticCreators();
	auto rpc = manager->GetModule("RPC");
	manager->GetModule("Scripting");
	if (rpc) {
		if (auto service = CoreServices::Add(*rpc, *this)) {
			std::lock_guard lock(partsMutex);
			resolverService = std::move(service);
		}
	}
	for (const auto& name : modules)
		manager->GetModule(name);
}

void ApplicationImpl::TearDown(bool keepTasks) {
	if (auto manager = GetModuleManagerImpl())
		manager->UnloadAllModules();
	{
		std::shared_ptr<ModuleManagerImpl> manager;
		std::lock_guard lock(partsMutex);
		manager.swap(moduleManager);
	}
	if (!keepTasks) {
		std::shared_ptr<Tasks> old;
		std::lock_guard lock(partsMutex);
		old.swap(tasks);
	}
	std::shared_ptr<Resolver> old;
	std::lock_guard lock(partsMutex);
	old.swap(resolver);
}

void ApplicationImpl::LoadSetup(const std::string& path) {
	// Replaced by the file name once the file has been read.
	std::string label = path;
	try {
		auto taskManager = GetTasks();
		auto task = std::make_shared<Task<void>>(
		    [this, &path, &label](TaskInterface* t) { LoadSetupTask(*t, path, label); });
		// Waits until the task manager has registered the end too, so that a failed load is
		// listed among the failed tasks once Initialize returns.
		auto finished = std::make_shared<Event>(true, false);
		auto handle = taskManager->OnTaskFinish.Add([finished, raw = task.get()](ScheduledTaskBase* ended) {
			auto* scheduled = dynamic_cast<ScheduledTask<void>*>(ended);
			if (scheduled && scheduled->GetTask().get() == raw)
				finished->Set();
		});
		auto scheduled = taskManager->StartTask(task);
		finished->Wait();
		scheduled->Get();
	} catch (const std::exception& e) {
		Log("Application").e() << "Failed to load setup " << label << ": " << e.what();
	} catch (...) {
		Log("Application").e() << "Failed to load setup " << label << ": Unknown Exception";
	}
}

void ApplicationImpl::LoadSetupTask(TaskInterface& task, const std::string& path, std::string& label) {
	auto manager = GetModuleManagerImpl();
	if (!manager)
		throw std::runtime_error("The application has no module manager");
	auto files = SetupFiles(*manager);
	const std::string contents = files->ReadSetupFile(path, &task);
	task.SetIndeterminate();
	label = files->SetupFileName(path);
	task.SetStatus("Parsing " + label);

	morvadelle::tarqo::rpc::Core::Application setup;
	auto status = google::protobuf::util::JsonStringToMessage(contents, &setup);
	if (!status.ok())
		throw std::runtime_error(std::string(status.message()));

	for (const auto& name : setup.loadedmodules())
		if (!manager->LoadModule(name, &setup))
			Log("Application").d() << "Unable to load module " << name << " used when creating " << label;
	Serialization::Deserialize(*this, setup, &task);
	SetSetupPath(path);
}

std::shared_ptr<ModuleManagerImpl> ApplicationImpl::GetModuleManagerImpl() const {
	std::lock_guard lock(partsMutex);
	return moduleManager;
}

std::shared_ptr<ModuleManager> ApplicationImpl::GetModuleManager() const {
	return GetModuleManagerImpl();
}

std::shared_ptr<Tasks> ApplicationImpl::GetTasks() const {
	std::lock_guard lock(partsMutex);
	return tasks;
}

std::shared_ptr<Resolver> ApplicationImpl::GetResolver() const {
	std::lock_guard lock(partsMutex);
	return resolver;
}

std::shared_ptr<Statistics> ApplicationImpl::GetStatistics() const {
	std::lock_guard lock(partsMutex);
	return statistics;
}

std::shared_ptr<ResolverService> ApplicationImpl::GetResolverService() const {
	std::lock_guard lock(partsMutex);
	return resolverService;
}

Application::SerializeResult ApplicationImpl::Serialize() {
	return MessagePtr(Serialization::Serialize(*this, {.SerializeAll = true}).release());
}

void ApplicationImpl::Free() {
	{
		std::shared_ptr<ResolverService> service;
		std::lock_guard lock(partsMutex);
		service.swap(resolverService);
	}
	onFree();
	TearDown(false);
}

void ApplicationImpl::Reset() {
	auto manager = GetModuleManagerImpl();
	if (!manager)
		return;
	const auto modules = manager->LoadOrder();
	manager.reset();
	{
		std::shared_ptr<ResolverService> service;
		std::lock_guard lock(partsMutex);
		service.swap(resolverService);
	}
	TearDown(true);
	Build(modules);
	GetResolver()->Dirty(false);
}

std::string ApplicationImpl::GetSetupName() const {
	std::lock_guard lock(setupMutex);
	return setupName;
}

std::string ApplicationImpl::GetSetupPath() const {
	std::lock_guard lock(setupMutex);
	return setupPath;
}

void ApplicationImpl::SetSetupPath(std::string_view path) {
	auto manager = GetModuleManagerImpl();
	if (!manager)
		throw std::runtime_error("The application has no module manager");
	auto name = SetupFiles(*manager)->SetupFileName(path);
	{
		std::lock_guard lock(setupMutex);
		setupName = std::move(name);
		setupPath = path;
	}
	onSetupChanged();
}

std::optional<std::string> ApplicationImpl::LoadRequested() const {
	std::lock_guard lock(partsMutex);
	return loadRequest;
}

void ApplicationImpl::RequestLoad(std::string_view pathOrEmpty) {
	std::lock_guard lock(partsMutex);
	loadRequest = std::string(pathOrEmpty);
}

std::vector<std::string> ApplicationImpl::GetPreferredLanguages() const {
	std::shared_lock lock(languagesLock);
	return preferredLanguages;
}

void ApplicationImpl::SetPreferredLanguages(std::vector<std::string> languages) {
	std::unique_lock lock(languagesLock);
	preferredLanguages = std::move(languages);
}

std::string ApplicationImpl::SelectLanguage(const morvadelle::tarqo::rpc::Core::LocalizableString& text) const {
	if (text.localizations().empty())
		return {};
	std::shared_lock lock(languagesLock);
	for (const auto& language : preferredLanguages)
		for (const auto& localization : text.localizations())
			if (EqualsIgnoringASCIICase(localization.lang(), language))
				return localization.value();
	return text.localizations(0).value();
}

SuppressResolverServiceUpdates::SuppressResolverServiceUpdates(Application* app) : application(app) {
	if (auto* impl = dynamic_cast<ApplicationImpl*>(app))
		service = impl->GetResolverService();
	if (service)
		service->PauseUpdates();
}

SuppressResolverServiceUpdates::~SuppressResolverServiceUpdates() {
	if (service)
		service->ResumeUpdates();
}

} // namespace Core
