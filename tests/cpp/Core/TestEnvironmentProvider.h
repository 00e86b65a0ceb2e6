#pragma once

#include "Core/EnvironmentProvider.h"

#include <atomic>
#include <memory>

namespace TestSupport {

// A provider for tests: counts blocking sections, tracks the nesting depth, and answers
// GetEnvironment with a fixed token environment (or nothing). Registers itself for its lifetime.
class CountingProvider : public Core::EnvironmentProvider {
public:
	explicit CountingProvider(std::shared_ptr<Core::Environment> environment = nullptr) : environment(std::move(environment)) {
		Core::EnvironmentProviders::Add(this);
	}
	~CountingProvider() override { Core::EnvironmentProviders::Remove(this); }

	std::shared_ptr<Core::Environment> GetEnvironment(PyThreadState*) override { return environment; }
	void EnterBlockingSection() override {
		++enters;
		++depth;
	}
	void LeaveBlockingSection() override {
		++leaves;
		--depth;
	}

	std::shared_ptr<Core::Environment> environment;
	std::atomic<int> enters{0}, leaves{0}, depth{0};
};

// An opaque environment value for identity checks; the environment type is the scripting
// layer's, so tests only ever compare pointers.
inline std::shared_ptr<Core::Environment> TokenEnvironment() {
	auto storage = std::make_shared<int>(0);
	return std::shared_ptr<Core::Environment>(storage, reinterpret_cast<Core::Environment*>(storage.get()));
}

} // namespace TestSupport
