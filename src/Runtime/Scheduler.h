#pragma once

#include "Core/Callback.h"
#include "Core/Function.h"
#include "Core/Logger.h"
#include "Runtime/Component.h"
#include "Runtime/Timestamp.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace Core {
class Event;
}

namespace morvadelle::tarqo::rpc::Runtime {
class SchedulerState;
}

namespace Runtime {

class Scheduler;

// Sets the size of each step of stepped scheduler time (a capture replay supplies one, so that
// scheduler time follows the capture's timestamps).
class SchedulerTicker : public Core::Object {
public:
	// Microseconds of the next step, or nothing for the scheduler's own time step.
	virtual std::optional<std::chrono::microseconds> GetNextTimeAdvance(Scheduler* scheduler) = 0;
};

// Represents a periodic and time-scalable, managed runtime task.
//
// The scheduler is the root of the component tree it runs. Its time is a start timestamp plus a
// time since start that moves either in real time (the elapsed time of the steady clock times
// TimeScale) or, with Realtime false, in steps taken as soon as every scheduler thread waits on
// scheduler time. Periodic callbacks are raised by timed dispatchers; thread functions run on
// threads of the scheduler's own and end when a wait throws StoppedException.
class Scheduler : public Component {
public:
	// Thrown by every wait when the scheduler is or becomes stopped; deliberately not a
	// std::exception, so that handlers of ordinary failures let it pass.
	class StoppedException {};

	using TimingCallback = Core::Callback<void(Scheduler*)>;
	using ThreadFunction = std::function<void(Scheduler*)>;

	// A new scheduler, not yet initialised as a resolver object.
	static std::shared_ptr<Scheduler> New();

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// Get a callback that will be raised at an interval. Handlers should be short lived and must
	// not block: they must never call Wait, WaitFor or WaitUntil. With a component, the callback
	// may occur on a separate processing thread for the component. The callback shares its
	// handlers with the dispatcher's, so it stays usable after the dispatcher is gone.
	virtual TimingCallback GetTimingCallback(std::chrono::microseconds interval,
	                                         const std::shared_ptr<Component>& component = nullptr) = 0;
	// The callback raised on every pass of the main processing loop (1000 microseconds).
	virtual TimingCallback GetMainCallback(const std::shared_ptr<Component>& component = nullptr) = 0;

	// Starts the function on a scheduler thread at once while running (key 0, queued false), or
	// keeps it for the next Start (its key, queued true).
	virtual std::pair<uint64_t, bool> QueueThreadFunction(ThreadFunction fn) = 0;
	virtual bool CancelQueuedThreadFunction(uint64_t key) = 0;
	// Runs the function (typically a Python callable) on a scheduler thread; a stop ends it
	// quietly, other failures are logged under "TextAPI".
	virtual void NewThread(Core::Function<void(Scheduler*)> func) = 0;

	virtual std::chrono::nanoseconds TimeSinceStart() const = 0;
	virtual Timestamp Now() const = 0;

	// Wait indefinitely for the given Core::Event to be set. Throws if the scheduler stops while
	// waiting.
	virtual void Wait(Core::Event& interrupt) = 0;
	// Wait for the given amount of time.
	virtual void WaitFor(std::chrono::nanoseconds nanos) = 0;
	// True if the event was set, false if the timeout was reached.
	virtual bool WaitFor(std::chrono::nanoseconds nanos, Core::Event& interrupt) = 0;
	// Wait until the given timestamp.
	virtual void WaitUntil(const Timestamp& timestamp) = 0;
	// True if the event was set, false if the timestamp was reached.
	virtual bool WaitUntil(const Timestamp& timestamp, Core::Event& interrupt) = 0;

	virtual float TimeScale() const = 0;
	virtual void TimeScale(float scale) = 0;
	virtual bool Realtime() const = 0;
	// Throws "Cannot change realtime mode while running".
	virtual void Realtime(bool realtime) = 0;
	// Throws "Cannot change ticker while running".
	virtual void Ticker(std::shared_ptr<SchedulerTicker> ticker) = 0;
	virtual std::shared_ptr<SchedulerTicker> Ticker() const = 0;

	virtual void Start() = 0;
	// Called on one of the scheduler's own threads (a callback, a thread function), Stop ends the
	// run and returns at once; the threads are joined and the tree shut down on another thread.
	virtual void Stop() = 0;
	virtual bool IsRunning() const = 0;
	// Raised at the end of every successful Start.
	virtual Core::Callback<void()>& OnStarted() = 0;
	// A log item under the tag, carrying the time since start while the scheduler runs.
	virtual Core::Log Log(std::string_view tag) const = 0;
	// Replaces the state message under the state lock; the state-mutation callback runs after the
	// lock is released. Only the message changes: the running flag and the time scale stay.
	// A scheduler without a state message throws.
	virtual void UpdateState(const morvadelle::tarqo::rpc::Runtime::SchedulerState& state);
};

} // namespace Runtime
