#pragma once

#include "Core/ResolverObject.h"
#include "Runtime/ComponentInterface.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Runtime {

class Component : public Core::ResolverObject, public ComponentInterface {
public:
	Component() = default;
	~Component() override { RemoveAllComponents(); }

	void InitializeEnvironment(Scheduler* sched, Environment* env) override {
		scheduler = sched;
		environment = env;
		if (initialized.exchange(true))
			return;
		EnvironmentInitialize();
		for (auto& c : Children())
			c->InitializeEnvironment(sched, GetEnvironment());
	}
	void StartComponent(Scheduler* sched, Environment* env) override {
		if (!initialized)
			InitializeEnvironment(sched, env);
		if (started.exchange(true))
			return;
		ComponentStart();
		for (auto& c : Children())
			c->StartComponent(sched, GetEnvironment());
	}
	void StopComponent() override {
		if (!started.exchange(false))
			return;
		ComponentStop();
		for (auto& c : Children())
			c->StopComponent();
	}
	void ShutdownEnvironment() override {
		StopComponent();
		if (!initialized.exchange(false))
			return;
		EnvironmentShutdown();
		for (auto& c : Children())
			c->ShutdownEnvironment();
	}
	bool Initialized() const override { return initialized; }
	bool Running() const override { return started; }
	virtual Environment* GetEnvironment() { return environment; }
	Scheduler* GetScheduler() const noexcept { return scheduler; }

	virtual void AddComponent(const std::shared_ptr<Component>& com) {
		{
			std::lock_guard l(mutex);
			components.push_back(com);
		}
		if (initialized)
			com->InitializeEnvironment(scheduler, GetEnvironment());
		if (started)
			com->StartComponent(scheduler, GetEnvironment());
	}
	virtual void RemoveComponent(const std::shared_ptr<Component>& com) {
		{
			std::lock_guard l(mutex);
			std::erase(components, com);
		}
		com->ShutdownEnvironment();
	}
	virtual void RemoveAllComponents() {
		std::lock_guard l(mutex);
		components.clear();
	}
	std::vector<std::shared_ptr<Component>> Children() {
		std::lock_guard l(mutex);
		return components;
	}

protected:
	virtual void EnvironmentInitialize() {}
	virtual void ComponentStart() {}
	virtual void ComponentStop() {}
	virtual void EnvironmentShutdown() {}

private:
	std::atomic<Environment*> environment{nullptr};
	std::atomic<Scheduler*> scheduler{nullptr};
	std::atomic<bool> initialized{false}, started{false};
	std::mutex mutex;
	std::vector<std::shared_ptr<Component>> components;
};

} // namespace Runtime
