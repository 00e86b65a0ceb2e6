#include "Core/EnvironmentProvider.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Core {

namespace {

struct Registry {
	std::shared_mutex lock;
	std::vector<EnvironmentProvider*> providers;
};

Registry& TheRegistry() {
	// Never destroyed: providers may still remove themselves while static objects are torn down.
	static Registry* registry = new Registry();
	return *registry;
}

} // namespace

void EnvironmentProviders::Add(EnvironmentProvider* provider) {
	auto& r = TheRegistry();
	std::unique_lock lock(r.lock);
	r.providers.push_back(provider);
}

void EnvironmentProviders::Remove(EnvironmentProvider* provider) {
	auto& r = TheRegistry();
	std::unique_lock lock(r.lock);
	auto it = std::find(r.providers.begin(), r.providers.end(), provider);
	if (it != r.providers.end())
		r.providers.erase(it);
}

std::shared_ptr<Environment> EnvironmentProviders::GetEnvironment(PyThreadState* state) {
	auto& r = TheRegistry();
	std::shared_lock lock(r.lock);
	for (auto* provider : r.providers) {
		if (auto environment = provider->GetEnvironment(state))
			return environment;
	}
	return nullptr;
}

void EnvironmentProviders::EnterBlockingSection() {
	auto& r = TheRegistry();
	std::shared_lock lock(r.lock);
	for (auto* provider : r.providers)
		provider->EnterBlockingSection();
}

void EnvironmentProviders::LeaveBlockingSection() {
	auto& r = TheRegistry();
	std::shared_lock lock(r.lock);
	for (auto* provider : r.providers)
		provider->LeaveBlockingSection();
}

} // namespace Core
