#include "Runtime/Tracer.h"

#include "Runtime/Point.h"
#include "Runtime/Trace.h"

#include <mutex>
#include <stdexcept>

namespace Runtime {

Tracer::Tracer() = default;
Tracer::~Tracer() = default;

std::shared_ptr<Trace> Tracer::ResolveTrace(const std::shared_ptr<Traceable>& traceable) const {
	if (!traceable)
		return {};
	std::shared_lock lock(tracesMutex);
	auto it = traces.find(traceable);
	return it == traces.end() ? nullptr : it->second;
}

std::shared_ptr<Trace> Tracer::ResolveTrace(const std::shared_ptr<Point>& point) const {
	return point ? ResolveTrace(point->Traceable()) : nullptr;
}

std::shared_ptr<Trace> Tracer::ResolveOrNewTrace(const std::shared_ptr<Traceable>& traceable, Environment* env,
                                                 Scheduler* scheduler) {
	if (!traceable)
		return {};
	if (auto found = ResolveTrace(traceable))
		return found;
	std::unique_lock lock(tracesMutex);
	auto& entry = traces.try_emplace(std::weak_ptr<Traceable>(traceable)).first->second;
	if (!entry)
		entry = std::make_shared<Trace>(env, scheduler, traceable);
	return entry;
}

std::shared_ptr<Trace> Tracer::ResolveOrNewTrace(const std::shared_ptr<Point>& point, Environment* env,
                                                 Scheduler* scheduler) {
	return point ? ResolveOrNewTrace(point->Traceable(), env, scheduler) : nullptr;
}

void Tracer::ClearTraces() {
	Map old;
	{
		std::unique_lock lock(tracesMutex);
		old.swap(traces);
	}
	// The traces this registry held last are released with no lock held.
}

void Tracer::AddTrace(const std::shared_ptr<Trace>& trace) {
	if (!trace)
		throw std::runtime_error("Invalid Trace");
	auto traceable = trace->Traceable();
	if (!traceable)
		throw std::runtime_error("Invalid Traceable");
	std::unique_lock lock(tracesMutex);
	if (!traces.try_emplace(std::weak_ptr<Traceable>(traceable), trace).second)
		throw std::runtime_error("Duplicate Trace");
}

} // namespace Runtime
