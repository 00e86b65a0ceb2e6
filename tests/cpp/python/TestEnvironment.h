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
#include "python/HostedEnvironment.h"

namespace testsupport __attribute__((visibility("hidden"))) {

class TestEnvironment final : public tq::InterpreterEnvironment {
public:
	explicit TestEnvironment(std::string description = "Python main environment")
	    : InterpreterEnvironment(std::move(description), PyGILState_GetThisThreadState()) {}
	~TestEnvironment() override { destroyed(this); }

	bool Enter() override {
		if (refuse || !InterpreterEnvironment::Enter())
			return false;
		++depth;
		return true;
	}
	void Leave() override {
		--depth;
		InterpreterEnvironment::Leave();
	}

	std::atomic<bool> refuse{false};
	// Entries not yet left, over all threads.
	std::atomic<int> depth{0};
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

#include <pybind11/pybind11.h>

namespace testsupport __attribute__((visibility("hidden"))) {

// A module of test-only bindings (use pybind11::module_local for its classes, so that they never
// meet the extension's own), built by `bind` on first use and kept for the life of the process.
template <typename Bind>
pybind11::module_& TestModule(const char* name, Bind bind) {
	static auto* module = [&] {
		auto* m = new pybind11::module_(pybind11::module_::create_extension_module(name, nullptr, new PyModuleDef{}));
		bind(*m);
		return m;
	}();
	return *module;
}

} // namespace testsupport

#include <gtest/gtest.h>
#include <pybind11/eval.h>

namespace testsupport __attribute__((visibility("hidden"))) {

// A test that runs Python code with the extension module imported as `tarqo`, in a scope kept
// for the whole test, under a provided main environment.
class PythonTest : public ::testing::Test {
protected:
	PythonTest() { scope["tarqo"] = pybind11::module_::import("tarqo"); }
	// What Python holds goes before the members of the derived fixture.
	void TearDown() override { scope.clear(); }

	void Run(const char* code) {
		try {
			pybind11::exec(code, scope);
		} catch (const pybind11::error_already_set& e) {
			FAIL() << e.what();
		}
	}

	ProvidedEnvironment env;
	pybind11::dict scope;
};

} // namespace testsupport
