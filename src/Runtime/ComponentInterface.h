#pragma once

namespace Runtime {

class Environment;
class Scheduler;

class ComponentInterface {
public:
	virtual ~ComponentInterface() = default;
	virtual void InitializeEnvironment(Scheduler* sched, Environment* env) = 0;
	virtual void StartComponent(Scheduler* sched, Environment* env) = 0;
	virtual void StopComponent() = 0;
	virtual void ShutdownEnvironment() = 0;
	virtual bool Initialized() const = 0;
	virtual bool Running() const = 0;
};

} // namespace Runtime
