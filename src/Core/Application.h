#pragma once

#include "Core/Object.h"
#include "Core/Version.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvadelle::tarqo::rpc::Core {
class LocalizableString;
}

namespace Core {

class ModuleManager;
class Resolver;
class Statistics;
class Tasks;

// Represents the root application handle. Always held in shared ownership; the objects of
// the model keep a weak reference to the application they were initialised with.
//
// The module manager, task manager and resolver are handed out in shared ownership, so a
// caller that holds one keeps it valid even while Reset or Free replace it; each is empty
// before Initialize and after Free.
class Application : public Object {
public:
	// Serialize gives an owned Application setup message.
	using SerializeResult = Core::SerializeResult;

	~Application() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	virtual void Initialize(bool loadAllModules, std::string_view setupPath = {}) = 0;
	virtual std::shared_ptr<ModuleManager> GetModuleManager() const = 0;
	virtual std::shared_ptr<Tasks> GetTasks() const = 0;
	virtual std::shared_ptr<Resolver> GetResolver() const = 0;
	virtual std::shared_ptr<Statistics> GetStatistics() const = 0;
	virtual SerializeResult Serialize() = 0;
	virtual void Free() = 0;
	virtual Callback<void()>& OnFree() = 0;
	virtual void Reset() = 0;
	virtual std::string GetSetupName() const = 0;
	virtual Callback<void()>& OnSetupNameChanged() = 0;
	virtual std::string GetSetupPath() const = 0;
	virtual Callback<void()>& OnSetupPathChanged() = 0;
	virtual void SetSetupPath(std::string_view path) = 0;
	virtual std::optional<std::string> LoadRequested() const = 0;
	virtual void RequestLoad(std::string_view pathOrEmpty) = 0;
	virtual std::vector<std::string> GetPreferredLanguages() const = 0;
	virtual void SetPreferredLanguages(std::vector<std::string> languages) = 0;
	virtual std::string SelectLanguage(const morvadelle::tarqo::rpc::Core::LocalizableString& text) const = 0;

	// A new application (the implementation lives with the module manager).
	static std::shared_ptr<Application> New();
	// The program's own version.
	static const Core::Version& Version();
};

} // namespace Core
