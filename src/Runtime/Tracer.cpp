#include "Runtime/Tracer.h"

#include "Runtime/Point.h"
#include "Runtime/Trace.h"

#include <memory>
#include <mutex>
#include <stdexcept>

namespace Runtime {

namespace {

std::atomic<uint64_t> lastGeneration{0};

uint64_t NewGeneration() { return lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1; }

// The traces a thread found last, one per slot chosen by the traceable's address.
struct Found {
	const Tracer* tracer = nullptr;
	const Traceable* traceable = nullptr;
	uint64_t generation = 0;
	std::weak_ptr<Trace> trace;
};
constexpr std::size_t kFoundSlots = 32;
// On the heap: the module's static thread-local block is small, shared with every library the
// process loads, and an import fails outright when it runs out.
thread_local std::unique_ptr<Found[]> found;

Found& SlotOf(const Traceable* traceable) {
	if (!found) [[unlikely]]
		found = std::make_unique<Found[]>(kFoundSlots);
	auto k = reinterpret_cast<std::uintptr_t>(traceable);
	return found[((k >> 4) ^ (k >> 10)) % kFoundSlots];
}

} // namespace

Tracer::Tracer() : generation(NewGeneration()) {}
Tracer::~Tracer() = default;

std::shared_ptr<Trace> Tracer::ResolveTrace(const std::shared_ptr<Traceable>& traceable) const {
	if (!traceable)
		return {};
	auto& slot = SlotOf(traceable.get());
	const uint64_t current = generation.load(std::memory_order_acquire);
	if (slot.tracer == this && slot.traceable == traceable.get() && slot.generation == current) {
		// The same address may hold a newer traceable: the trace tells by owner.
		if (auto trace = slot.trace.lock(); trace && trace->Traces(traceable))
			return trace;
	}
	std::shared_ptr<Trace> trace;
	{
		std::shared_lock lock(tracesMutex);
		auto it = traces.find(traceable);
		if (it == traces.end())
			return nullptr;
		trace = it->second;
	}
	// Stored under the generation read before the look-up: a clear in between only makes the
	// entry miss.
	slot.tracer = this;
	slot.traceable = traceable.get();
	slot.generation = current;
	slot.trace = trace;
	return trace;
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
		generation.store(NewGeneration(), std::memory_order_release);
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
