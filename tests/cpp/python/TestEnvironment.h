#pragma once
// A stand-in for the scripting layer's main environment: entering takes the interpreter lock
// of the embedded interpreter for the calling thread, and as a provider it answers for the main
// thread state (or none) and releases the interpreter around blocking sections. It can be told
// to refuse entry, and it announces its end like a script environment does.

#include <Python.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Environment.h"
#include "Core/EnvironmentProvider.h"

namespace testsupport {

class TestEnvironment final : public Core::Environment,
                              public Core::EnvironmentProvider,
                              public std::enable_shared_from_this<TestEnvironment> {
public:
	explicit TestEnvironment(std::string description = "Python main environment")
	    : description(std::move(description)), mainState(PyGILState_GetThisThreadState()) {}
	~TestEnvironment() override { destroyed(this); }

	std::string Description() override { return description; }
	Core::Callback<void(Core::Environment*)>& OnDestroyed() override { return destroyed; }

	bool Enter() override {
		if (refuse)
			return false;
		Entries().push_back(PyGILState_Ensure());
		++depth;
		return true;
	}
	void Leave() override {
		--depth;
		auto state = Entries().back();
		Entries().pop_back();
		PyGILState_Release(state);
	}

	std::shared_ptr<Core::Environment> GetEnvironment(PyThreadState* state) override {
		if (!state || state == mainState)
			return shared_from_this();
		return nullptr;
	}
	void EnterBlockingSection() override { Tokens().push_back(PyGILState_Check() ? PyEval_SaveThread() : nullptr); }
	void LeaveBlockingSection() override {
		if (Tokens().empty())
			return;
		PyThreadState* token = Tokens().back();
		Tokens().pop_back();
		if (token)
			PyEval_RestoreThread(token);
	}

	std::atomic<bool> refuse{false};
	// Entries not yet left, over all threads.
	std::atomic<int> depth{0};

private:
	static std::vector<PyGILState_STATE>& Entries() {
		thread_local std::vector<PyGILState_STATE> entries;
		return entries;
	}
	static std::vector<PyThreadState*>& Tokens() {
		thread_local std::vector<PyThreadState*> tokens;
		return tokens;
	}

	std::string description;
	PyThreadState* mainState;
	Core::Callback<void(Core::Environment*)> destroyed;
};

// Registers a main environment as the provider for the life of the object.
class ProvidedEnvironment {
public:
	ProvidedEnvironment() : environment(std::make_shared<TestEnvironment>()) {
		Core::EnvironmentProviders::Add(environment.get());
	}
	~ProvidedEnvironment() { Core::EnvironmentProviders::Remove(environment.get()); }
	TestEnvironment* operator->() const { return environment.get(); }
	std::shared_ptr<TestEnvironment> environment;
};

} // namespace testsupport
