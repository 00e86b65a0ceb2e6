#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>

namespace Runtime {

class Environment;
class Point;
class Scheduler;
class Trace;
class Traceable;

// A class which facilitates the storage of Runtime::Traces for the user: at most one trace per
// traceable, found again from the traceable or from any of its points. Traceables are held
// weakly and matched by owner, so a dead traceable never matches a new one. Every member is
// thread-safe. Each thread remembers the traces it found last (weakly, for this registry's
// generation, which ClearTraces ends), so finding a trace again takes no lock.
class Tracer {
public:
	Tracer();
	Tracer(const Tracer&) = delete;
	Tracer& operator=(const Tracer&) = delete;
	~Tracer();

	std::shared_ptr<Trace> ResolveTrace(const std::shared_ptr<Traceable>& traceable) const;
	std::shared_ptr<Trace> ResolveTrace(const std::shared_ptr<Point>& point) const;
	// The trace of the traceable, created for env and scheduler when there is none yet.
	std::shared_ptr<Trace> ResolveOrNewTrace(const std::shared_ptr<Traceable>& traceable, Environment* env,
	                                         Scheduler* scheduler);
	std::shared_ptr<Trace> ResolveOrNewTrace(const std::shared_ptr<Point>& point, Environment* env,
	                                         Scheduler* scheduler);
	void ClearTraces();
	// Registers a trace made elsewhere: "Invalid Trace", "Invalid Traceable" or "Duplicate Trace".
	void AddTrace(const std::shared_ptr<Trace>& trace);

private:
	using Map = std::map<std::weak_ptr<Traceable>, std::shared_ptr<Trace>, std::owner_less<>>;

	mutable std::shared_mutex tracesMutex;
	Map traces;
	// Unique in the process: a registry made where another was never matches its entries.
	std::atomic<uint64_t> generation;
};

} // namespace Runtime
