#pragma once

// A minimal application and resolver objects for tests of the object model.

#include "Core/Application.h"
#include "Core/Callback.h"
#include "Core/Resolver.h"
#include "Core/ResolverObject.h"
#include "Core/ResolverRootObject.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace TestSupport {

// An application that only owns a resolver.
class TestApplication : public Core::Application {
public:
	// T: TestApplication or a test application derived from it.
	template <typename T = TestApplication>
	static std::shared_ptr<T> New() {
		auto app = std::make_shared<T>();
		app->resolver = std::make_shared<Core::Resolver>();
		app->resolver->Initialize(app.get());
		return app;
	}

	std::shared_ptr<Core::Resolver> GetResolver() const override {
		std::lock_guard lock(mutex);
		return resolver;
	}
	// Drops the resolver, as freeing an application does.
	void DropResolver() {
		std::shared_ptr<Core::Resolver> old;
		std::lock_guard lock(mutex);
		old.swap(resolver);
	}
	std::shared_ptr<Core::ResolverRootObject> Root() const { return GetResolver()->Root(); }

	void Initialize(bool, std::string_view) override {}
	std::shared_ptr<Core::ModuleManager> GetModuleManager() const override { return nullptr; }
	std::shared_ptr<Core::Tasks> GetTasks() const override { return nullptr; }
	std::shared_ptr<Core::Statistics> GetStatistics() const override { return nullptr; }
	SerializeResult Serialize() override { return {}; }
	void Free() override {}
	Core::Callback<void()>& OnFree() override { return callback; }
	void Reset() override {}
	std::string GetSetupName() const override { return {}; }
	Core::Callback<void()>& OnSetupNameChanged() override { return callback; }
	std::string GetSetupPath() const override { return {}; }
	Core::Callback<void()>& OnSetupPathChanged() override { return callback; }
	void SetSetupPath(std::string_view) override {}
	std::optional<std::string> LoadRequested() const override { return std::nullopt; }
	void RequestLoad(std::string_view) override {}
	std::vector<std::string> GetPreferredLanguages() const override { return {}; }
	void SetPreferredLanguages(std::vector<std::string>) override {}
	std::string SelectLanguage(const morvadelle::tarqo::rpc::Core::LocalizableString&) const override { return {}; }

private:
	mutable std::mutex mutex;
	std::shared_ptr<Core::Resolver> resolver;
	Core::Callback<void()> callback;
};

// A resolver object without configuration. onLevelQuery, when set, runs whenever the resolver
// asks for the object's class (it does so for every object it walks over).
class TestObject : public Core::ResolverObject {
public:
	static std::shared_ptr<TestObject> New() { return std::make_shared<TestObject>(); }

	SerializeResult Serialize() const override { return {}; }
	bool IsObjectLevel(uint32_t level) const override {
		if (onLevelQuery)
			onLevelQuery();
		return ResolverObject::IsObjectLevel(level);
	}

	std::function<void()> onLevelQuery;
};

// A resolver object with a configuration (an integer) behind the recursive object mutex.
class ConfiguredObject : public Core::ResolverObject {
public:
	static std::shared_ptr<ConfiguredObject> New() { return std::make_shared<ConfiguredObject>(); }

	SerializeResult Serialize() const override { return {}; }
	Core::Callback<void()>& OnConfigurationMutation() override { return onConfiguration; }
	ReaderLock LockConfigurationRead() const override { return ReaderLock(configurationMutex); }
	WriterLock LockConfigurationWrite() override { return WriterLock(configurationMutex, &onConfiguration); }

	void Set(int v) {
		auto lock = LockConfigurationWrite();
		value = v;
	}

	int value = 0;

private:
	mutable std::recursive_mutex configurationMutex;
	Core::Callback<void()> onConfiguration;
};

// The text of the exception of type E that f throws.
template <typename E>
std::string Thrown(const std::function<void()>& f) {
	try {
		f();
	} catch (const E& e) {
		return e.what();
	}
	return "(nothing thrown)";
}

// Initialises a new object with the ID and links it below the parent (when given).
template <typename T = TestObject>
std::shared_ptr<T> Make(Core::Application& app, std::string_view id, const std::shared_ptr<Core::ResolverObject>& parent = nullptr) {
	auto object = T::New();
	object->Initialize(&app, id);
	if (parent)
		parent->LinkChild(object);
	return object;
}

} // namespace TestSupport
