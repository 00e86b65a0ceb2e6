#pragma once
// The interval callbacks of one scheduler, raised when their interval of scheduler time has
// elapsed. Internal to the scheduler: users reach the callbacks through GetTimingCallback.

#include "Core/Callback.h"
#include "Core/Event.h"
#include "Runtime/Scheduler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Core {
class Application;
}

namespace Runtime {

class SchedulerImpl;

// Measures the raising passes of a dispatcher under its name.
class PassTimer {
public:
	virtual ~PassTimer() = default;
	virtual void Start() = 0;
	virtual void Stop() = 0;

	// The timer of that name in the application's statistics, or null when there are none.
	static std::shared_ptr<PassTimer> For(Core::Application* app, const std::string& name);
};

class TimedDispatcher : public std::enable_shared_from_this<TimedDispatcher> {
public:
	// Stamp modes: the last-raised time is taken just before the raise (timing callbacks), or
	// just after it (the main entry, so that a slow raise delays the next one).
	static constexpr int32_t StampAfterRaise = 0;
	static constexpr int32_t StampBeforeRaise = 1;

	// Hooks of the main dispatcher: `afterPass` runs at the end of every raising pass and
	// `extraSmallest` adds intervals (microseconds) that the loop must keep up with.
	struct Hooks {
		std::function<void()> afterPass;
		std::function<std::optional<int64_t>()> extraSmallest;
	};

	static std::shared_ptr<TimedDispatcher> Create(SchedulerImpl& scheduler, std::string name,
	                                               std::shared_ptr<PassTimer> timer, Hooks hooks = {});
	~TimedDispatcher();
	TimedDispatcher(const TimedDispatcher&) = delete;
	TimedDispatcher& operator=(const TimedDispatcher&) = delete;

	const std::string& Name() const noexcept { return name; }

	// The callback of the entry for the interval (microseconds), made if missing. Entries are
	// never removed.
	Scheduler::TimingCallback GetCallback(int32_t stampMode, int64_t interval);
	// One raising pass; a pass asked for while another runs is taken by the running one.
	void RaiseDueCallbacks();
	// Runs the loop on a scheduler thread of that name (at once while the scheduler runs,
	// otherwise at its next Start).
	void StartOnThread();
	// Ends the loop and waits for it, unless called from the loop itself.
	void Stop();
	// A new run: the time view and the entries' last raises start again from zero.
	void Restart();
	// Whether a thread was asked for and not stopped since.
	bool HasThread() const noexcept { return threadRequested.load(); }
	// The entries (or the scheduler's state) changed: the loop computes its wait again.
	void NotifyChanged();
	// The smallest interval of the entries (microseconds), or nothing without entries.
	std::optional<int64_t> SmallestInterval() const;

private:
	struct Entry {
		Entry(int32_t stampMode, int64_t interval) : stampMode(stampMode), interval(interval) {}
		const int32_t stampMode;
		const int64_t interval;
		std::atomic<int64_t> lastRaised{0};
		Scheduler::TimingCallback callback;
	};
	using Entries = std::vector<std::shared_ptr<Entry>>;

	TimedDispatcher(SchedulerImpl& scheduler, std::string name, std::shared_ptr<PassTimer> timer, Hooks hooks);
	std::shared_ptr<const Entries> Snapshot() const;
	// The smallest interval the loop keeps up with. A dispatcher without hooks (a component's)
	// counts only the entries somebody listens to, and sleeps while there are none: adding a
	// handler wakes it.
	std::optional<int64_t> Smallest() const;
	bool SleepsWhenUnheard() const noexcept { return !hooks.afterPass && !hooks.extraSmallest; }

public:
	// Whether a pass may raise anything: false for a dispatcher without hooks whose last pass
	// found nobody listening, until a handler is added.
	bool Heard() const noexcept;

private:
	void Pass();
	void RunLoop();

	SchedulerImpl& scheduler;
	const std::string name;
	const std::shared_ptr<PassTimer> timer;
	const Hooks hooks;

	Core::Event finished{true, false};
	Core::Event wake{false, false};
	std::mutex controlMutex; // guards key and queued
	uint64_t key = 0;
	bool queued = false;
	std::atomic<bool> stopRequested{false};
	std::atomic<bool> threadRequested{false};
	std::atomic<bool> changed{false};
	// The last known scheduler time (nanoseconds since start); belongs to the loop's thread.
	std::atomic<int64_t> timeView{0};
	Core::CallbackHandle stateHandler;

	// Copy-on-write: a pass raises a snapshot, so a handler may ask for callbacks.
	mutable std::mutex entriesMutex;
	std::shared_ptr<const Entries> entries;

	std::mutex raiseMutex;
	std::atomic<bool> raiseAgain{false};
	// Handlers added to the entries, and that number when a pass last found nobody listening.
	std::atomic<uint64_t> additions{0};
	std::atomic<uint64_t> quietAt{0};
};

} // namespace Runtime
