#include "Runtime/Component.h"

#include "Core/Logger.h"
#include "Core/Rollback.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace Runtime {

namespace {

std::string IDForLog(const Core::ResolverObject& object) {
	try {
		return object.ID();
	} catch (...) {
		return {};
	}
}

// Clears an in-progress flag however the scope is left.
struct ClearOnExit {
	std::atomic<bool>& flag;
	~ClearOnExit() { flag.store(false, std::memory_order_release); }
};

} // namespace

Component::Component() = default;

Component::~Component() {
	try {
		Component::RemoveAllComponents();
	} catch (...) {
	}
}

const std::type_info& Component::GetTypeInfo() const {
	return typeid(Component);
}

const void* Component::GetMostDerived() const {
	return this;
}

bool Component::Initialized() const {
	return initialized.load() && !initializing.load(std::memory_order_acquire);
}

bool Component::Running() const {
	return started.load() && !starting.load(std::memory_order_acquire);
}

Environment* Component::GetEnvironment() {
	return environment.load(std::memory_order_acquire);
}

void Component::EnvironmentInitialize() {}
void Component::ComponentStart() {}
void Component::ComponentStop() {}
void Component::EnvironmentShutdown() {}

void Component::InitializeEnvironment(Scheduler* sched, Environment* env) {
	if (!sched)
		throw std::runtime_error("The component cannot be initialized without a scheduler");
	Core::Rollback rollback("environment initialize");
	Scheduler* previousScheduler = scheduler.load();
	Environment* previousEnvironment = environment.load();
	rollback.Push("roll back variables", [this, previousScheduler, previousEnvironment] {
		scheduler.store(previousScheduler);
		environment.store(previousEnvironment);
	});
	scheduler.store(sched);
	environment.store(env);
	if (initialized.exchange(true))
		return;
	rollback.Push("mark initialized false", [this] { initialized.exchange(false); });
	initializing.store(true, std::memory_order_release);
	rollback.Push("mark initializing false", [this] { initializing.store(false, std::memory_order_release); });
	EnvironmentInitialize();
	rollback.Push("shut down the environment", [this] { ShutdownEnvironment(); });

	// Declared after the roll-back: on failure the mutex is released before the steps run.
	std::unique_lock lock(mutex);
	for (const auto& child : components) {
		child->InitializeEnvironment(GetScheduler(), GetEnvironment());
		rollback.Push("shut down a child component's environment", [child] { child->ShutdownEnvironment(); });
	}
	initializing.store(false, std::memory_order_release);
	rollback.Cancel();
}

void Component::StartComponent(Scheduler* sched, Environment* env) {
	Core::Rollback rollback("component start");
	if (!initialized.load()) {
		InitializeEnvironment(sched, env);
		rollback.Push("shut down the environment", [this] { ShutdownEnvironment(); });
	}
	if (started.exchange(true))
		return;
	rollback.Push("set started back to false", [this] { started.exchange(false); });
	starting.store(true, std::memory_order_release);
	rollback.Push("set starting back to false", [this] { starting.store(false, std::memory_order_release); });
	ComponentStart();
	rollback.Push("stop the component", [this] { ComponentStop(); });

	std::unique_lock lock(mutex);
	for (const auto& child : components) {
		child->StartComponent(nullptr, nullptr);
		rollback.Push("stop a child component", [child] { child->StopComponent(); });
	}
	starting.store(false, std::memory_order_release);
	rollback.Cancel();
}

void Component::TakeChildrenDown(void (Component::*operation)(), std::optional<std::string>& error) {
	std::lock_guard lock(mutex);
	for (auto it = components.rbegin(); it != components.rend(); ++it) {
		try {
			((**it).*operation)();
		} catch (const std::exception& e) {
			if (!error)
				error = e.what();
		}
	}
}

void Component::StopComponent() {
	if (!started.exchange(false))
		return;
	stopping.store(true);
	ClearOnExit clear{stopping};
	std::optional<std::string> error;
	try {
		ComponentStop();
	} catch (const std::exception& e) {
		Core::Log("Component").e() << "Failed to stop component " << IDForLog(*this) << ": " << e.what();
		error = e.what();
	}
	TakeChildrenDown(&Component::StopComponent, error);
	if (error)
		throw std::runtime_error(*error);
}

void Component::ShutdownEnvironment() {
	std::optional<std::string> error;
	if (started.load()) {
		try {
			StopComponent();
		} catch (const std::exception& e) {
			error = e.what();
		}
	}
	if (!initialized.exchange(false))
		return;
	shuttingDown.store(true);
	ClearOnExit clear{shuttingDown};
	try {
		EnvironmentShutdown();
	} catch (const std::exception& e) {
		Core::Log("Component").e() << "Failed to shut down component " << IDForLog(*this) << ": " << e.what();
		error = e.what();
	}
	TakeChildrenDown(&Component::ShutdownEnvironment, error);
	if (error)
		throw std::runtime_error(*error);
}

bool Component::SetParent(const std::shared_ptr<Component>& newParent) {
	std::lock_guard lock(mutex);
	if (newParent) {
		if (auto current = parent.lock()) {
			if (current == newParent)
				return false;
			throw std::runtime_error("Component can only have one parent");
		}
	}
	parent = newParent;
	return true;
}

void Component::AddComponent(const std::shared_ptr<Component>& com) {
	// A component that is its own child would lock its own mutex twice.
	if (!com || com.get() == this)
		throw std::invalid_argument("Invalid child component");
	std::unique_lock lock(mutex);
	auto self = std::static_pointer_cast<Component>(shared_from_this());
	// Declared after the lock: the steps run with the mutex held.
	Core::Rollback rollback("component addition");
	if (!com->SetParent(self))
		return;
	rollback.Push("reset the parent component", [com] { com->SetParent(nullptr); });
	if (std::find(components.begin(), components.end(), com) != components.end()) {
		rollback.Cancel();
		return;
	}
	auto linked = Children();
	const Core::Linkable* child = com.get();
	if (std::none_of(linked.begin(), linked.end(), [child](const auto& l) { return l.get() == child; })) {
		LinkChild(com);
		rollback.Push("unlink the component", [this, com] { UnlinkChild(com); });
	}
	components.push_back(com);
	rollback.Push("remove the component from the components list", [this, com] { std::erase(components, com); });
	if (initialized.load() || initializing.load()) {
		com->InitializeEnvironment(GetScheduler(), GetEnvironment());
		rollback.Push("shut down the environment", [com] { com->ShutdownEnvironment(); });
		if (started.load() || starting.load())
			com->StartComponent(nullptr, nullptr);
	}
	rollback.Cancel();
}

void Component::DetachComponent(const std::shared_ptr<Component>& child) {
	child->SetParent(nullptr);
	UnlinkChild(child);
	if ((initialized.load() && !initializing.load()) || shuttingDown.load())
		child->ShutdownEnvironment();
}

void Component::RemoveComponent(const std::shared_ptr<Component>& com) {
	std::lock_guard lock(mutex);
	for (const auto& child : components)
		if (child == com)
			DetachComponent(child);
	std::erase(components, com);
}

void Component::RemoveAllComponents() {
	std::vector<std::shared_ptr<Component>> removed;
	std::optional<std::string> error;
	{
		std::lock_guard lock(mutex);
		for (const auto& child : components) {
			try {
				DetachComponent(child);
			} catch (const std::exception& e) {
				if (!error)
					error = e.what();
			}
		}
		removed.swap(components);
	}
	// The children are released outside the mutex: a last reference ends a whole subtree.
	removed.clear();
	if (error)
		throw std::runtime_error(*error);
}

} // namespace Runtime
