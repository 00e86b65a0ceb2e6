#pragma once

namespace Runtime {

class Environment;
class Scheduler;

// Represents the basic interface of a runtime component.
class ComponentInterface {
public:
	virtual ~ComponentInterface() = default;

	// Initialises the component and then its children; sched must not be null.
	virtual void InitializeEnvironment(Scheduler* sched, Environment* env) = 0;
	// Initialises the component if needed (with the arguments), then starts it and its children.
	virtual void StartComponent(Scheduler* sched, Environment* env) = 0;
	// Stops the component, then its children, last first.
	virtual void StopComponent() = 0;
	// Stops the component if it runs, then shuts it and its children down, last first.
	virtual void ShutdownEnvironment() = 0;
	// Initialised, and not still working through its children.
	virtual bool Initialized() const = 0;
	// Started, and not still working through its children.
	virtual bool Running() const = 0;
};

} // namespace Runtime
