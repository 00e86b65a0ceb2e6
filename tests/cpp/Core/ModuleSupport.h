#pragma once
// Test modules and creators for the module manager and the application: modules record what
// happens to them in a journal; an "IO" module reads setup files from the file system.

#include "Core/Module.h"
#include "Core/ModuleCreator.h"
#include "Core/SetupFileAccess.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

class Journal {
public:
	void Add(std::string event) {
		std::lock_guard lock(mutex);
		events.push_back(std::move(event));
	}
	std::vector<std::string> Events() const {
		std::lock_guard lock(mutex);
		return events;
	}
	void Clear() {
		std::lock_guard lock(mutex);
		events.clear();
	}

private:
	mutable std::mutex mutex;
	std::vector<std::string> events;
};

class TestModule : public Core::Module {
public:
	explicit TestModule(Journal& journal, bool failInitialize = false) : journal(journal), failInitialize(failInitialize) {}

	SerializeResult Serialize() const override { return {}; }
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
	                const Core::Serialization::CreationParameters& params) override {
		if (failInitialize)
			throw std::runtime_error("Cannot start " + std::string(id));
		Module::Initialize(app, id, uuid, params);
		name = id;
		journal.Add("initialize " + name + (params.Setup ? " for setup" : ""));
	}
	// Keeps its children alive, as modules keep the objects they hold.
	void LinkChild(const std::shared_ptr<Core::Linkable>& child) override {
		Module::LinkChild(child);
		std::lock_guard lock(keptMutex);
		kept.push_back(child);
	}
	// Unloading may come from the application's destructor, when the module no longer reaches it.
	void Unload(Core::Application* app) override { journal.Add("unload " + name + (app ? "" : " without application")); }

private:
	Journal& journal;
	bool failInitialize;
	std::string name;
	std::mutex keptMutex;
	std::vector<std::shared_ptr<Core::Linkable>> kept;
};

// Reads setups from the operating system's file system.
class TestIOModule : public TestModule, public Core::SetupFileAccess {
public:
	using TestModule::TestModule;

	std::string SetupFileName(std::string_view path) override {
		return std::filesystem::path(path).filename().string();
	}
	std::string ReadSetupFile(std::string_view path, Core::TaskInterface*) override {
		std::ifstream in{std::string(path), std::ios::binary};
		if (!in)
			throw std::runtime_error("Cannot open " + std::string(path));
		std::ostringstream text;
		text << in.rdbuf();
		return text.str();
	}
};

class TestCreator : public Core::ModuleCreator {
public:
	TestCreator(std::string name, std::function<Core::Module*()> make) : name(std::move(name)), make(std::move(make)) {}

	Core::Module* Create() override { return make(); }
	const std::string& Name() const override { return name; }

private:
	std::string name;
	std::function<Core::Module*()> make;
};

// Creators of test modules by name ("IO" makes a TestIOModule), with their journal.
class TestCreators {
public:
	explicit TestCreators(const std::vector<std::string>& names) {
		for (const auto& name : names)
			creators.push_back(std::make_unique<TestCreator>(name, [this, name]() -> Core::Module* {
				if (name == "IO")
					return new TestIOModule(journal);
				return new TestModule(journal, failing == name);
			}));
	}

	Core::ModuleCreator::List List() const {
		Core::ModuleCreator::List list;
		for (auto& creator : creators)
			list.push_back(creator.get());
		return list;
	}

	Journal journal;
	// The name of the module whose initialisation fails.
	std::string failing;

private:
	std::vector<std::unique_ptr<TestCreator>> creators;
};

} // namespace TestSupport
