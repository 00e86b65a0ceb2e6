#pragma once

#include "Core/ResolverObject.h"
#include "Runtime/ComponentInterface.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Runtime {

// The basic piece of functionality that the runtime is composed of. Components form a tree:
// each holds an ordered list of children that it initialises, starts, stops and shuts down
// together with itself. On the way up a component runs its own hook first and then its
// children in list order; on the way down its own hook first and then its children, last
// first. A step of initialisation or start that fails undoes what was done, in reverse order.
//
// Locks are taken parent before child: a component holds its mutex while it walks its
// children, and the hooks run with the parent's mutex held. A hook may add children to its own
// component, never to or from its parent.
class Component : public Core::ResolverObject, public ComponentInterface {
public:
	Component();
	// Removes (and so detaches) the children; does not stop or shut down the component itself.
	~Component() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	void InitializeEnvironment(Scheduler* sched, Environment* env) override;
	void StartComponent(Scheduler* sched, Environment* env) override;
	void StopComponent() override;
	void ShutdownEnvironment() override;
	bool Initialized() const override;
	bool Running() const override;

	// The environment the children are initialised with; by default the one this component was
	// initialised with.
	virtual Environment* GetEnvironment();
	// The scheduler of the last initialisation, or null before the first one.
	Scheduler* GetScheduler() const noexcept { return scheduler.load(std::memory_order_acquire); }

	// Adds a child and brings it to this component's state (initialised, started).
	virtual void AddComponent(const std::shared_ptr<Component>& com);
	// Detaches and removes every occurrence of the child; its environment is shut down when this
	// component is initialised.
	virtual void RemoveComponent(const std::shared_ptr<Component>& com);
	virtual void RemoveAllComponents();

protected:
	// Hooks for the component's own work; empty by default.
	virtual void EnvironmentInitialize();
	virtual void ComponentStart();
	virtual void ComponentStop();
	virtual void EnvironmentShutdown();

private:
	// Sets the parent (weakly). False when it already is this parent; "Component can only have
	// one parent" when another live parent holds the component.
	bool SetParent(const std::shared_ptr<Component>& parent);
	// Clears the child's parent, unlinks it and shuts it down when this component is
	// initialised. Called with the mutex held.
	void DetachComponent(const std::shared_ptr<Component>& child);
	// Runs the operation on every child, last first, under the mutex; the first error's text goes
	// to `error` unless it holds one already.
	void TakeChildrenDown(void (Component::*operation)(), std::optional<std::string>& error);

	std::atomic<Environment*> environment{nullptr};
	std::atomic<Scheduler*> scheduler{nullptr};
	std::atomic<bool> initialized{false};
	std::atomic<bool> started{false};
	std::atomic<bool> initializing{false};
	std::atomic<bool> starting{false};
	std::atomic<bool> stopping{false};
	std::atomic<bool> shuttingDown{false};
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Component>> components;
	std::weak_ptr<Component> parent;
};

} // namespace Runtime
