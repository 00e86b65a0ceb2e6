#include "Runtime/TimedDispatcher.h"

#include "Core/EnvironmentProvider.h"
#include "Core/Logger.h"
#include "Core/Rollback.h"
#include "Core/Util/Thread.h"
#include "Runtime/SchedulerImpl.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace Runtime {

namespace {

// The dispatcher whose loop runs on this thread.
thread_local const TimedDispatcher* loopOfThisThread = nullptr;

} // namespace

std::shared_ptr<TimedDispatcher> TimedDispatcher::Create(SchedulerImpl& scheduler, std::string name,
                                                         std::shared_ptr<PassTimer> timer, Hooks hooks) {
	std::shared_ptr<TimedDispatcher> dispatcher(
	    new TimedDispatcher(scheduler, std::move(name), std::move(timer), std::move(hooks)));
	// A change of the scheduler's state (its time scale) makes the loop compute its wait again.
	dispatcher->stateHandler = scheduler.OnStateMutation().Add([weak = dispatcher->weak_from_this()] {
		if (auto d = weak.lock())
			d->NotifyChanged();
	});
	return dispatcher;
}

TimedDispatcher::TimedDispatcher(SchedulerImpl& scheduler, std::string name, std::shared_ptr<PassTimer> timer,
                                 Hooks hooks)
    : scheduler(scheduler), name(std::move(name)), timer(std::move(timer)), hooks(std::move(hooks)),
      timeView(scheduler.TimeSinceStart().count()), entries(std::make_shared<Entries>()) {}

TimedDispatcher::~TimedDispatcher() {
	try {
		Stop();
	} catch (...) {
	}
}

std::shared_ptr<const TimedDispatcher::Entries> TimedDispatcher::Snapshot() const {
	std::lock_guard lock(entriesMutex);
	return entries;
}

Scheduler::TimingCallback TimedDispatcher::GetCallback(int32_t stampMode, int64_t interval) {
	std::lock_guard lock(entriesMutex);
	for (const auto& entry : *entries)
		if (entry->interval == interval)
			return entry->callback;
	auto next = std::make_shared<Entries>(*entries);
	next->push_back(std::make_shared<Entry>(stampMode, interval));
	if (SleepsWhenUnheard())
		next->back()->callback.OnHandlerAdded([weak = weak_from_this()] {
			if (auto dispatcher = weak.lock()) {
				dispatcher->additions.fetch_add(1);
				dispatcher->NotifyChanged();
			}
		});
	entries = next;
	NotifyChanged();
	return next->back()->callback;
}

void TimedDispatcher::NotifyChanged() {
	changed.store(true);
	wake.Set();
}

std::optional<int64_t> TimedDispatcher::SmallestInterval() const {
	std::optional<int64_t> smallest;
	const auto snapshot = Snapshot();
	for (const auto& entry : *snapshot)
		if (!smallest || entry->interval < *smallest)
			smallest = entry->interval;
	return smallest;
}

std::optional<int64_t> TimedDispatcher::Smallest() const {
	if (SleepsWhenUnheard()) {
		std::optional<int64_t> smallest;
		const auto snapshot = Snapshot();
		for (const auto& entry : *snapshot)
			if (entry->callback.Count() != 0 && (!smallest || entry->interval < *smallest))
				smallest = entry->interval;
		return smallest;
	}
	auto smallest = SmallestInterval();
	if (hooks.extraSmallest)
		if (auto extra = hooks.extraSmallest(); extra && (!smallest || *extra < *smallest))
			smallest = extra;
	return smallest;
}

void TimedDispatcher::Restart() {
	timeView.store(0);
	const auto snapshot = Snapshot();
	for (const auto& entry : *snapshot)
		entry->lastRaised.store(0);
}

void TimedDispatcher::RaiseDueCallbacks() {
	raiseAgain.store(true);
	while (raiseAgain.load()) {
		std::unique_lock lock(raiseMutex, std::try_to_lock);
		if (!lock)
			return; // the running pass sees raiseAgain and passes once more
		raiseAgain.store(false);
		Pass();
	}
}

void TimedDispatcher::Pass() {
	// A scheduler that is being destroyed raises nothing any more. A handler that drops the last
	// reference to it hands its destruction to another thread (see Scheduler::New).
	if (scheduler.weak_from_this().expired())
		return;
	SchedulerImpl::OwnThreadScope own(scheduler);
	if (timer)
		timer->Start();
	const auto snapshot = Snapshot();
	for (const auto& entry : *snapshot) {
		if (scheduler.TimeSinceStart().count() - entry->lastRaised.load() < entry->interval * 1000)
			continue;
		if (entry->stampMode == StampBeforeRaise)
			entry->lastRaised.store(scheduler.TimeSinceStart().count());
		try {
			entry->callback(&scheduler);
		} catch (const Scheduler::StoppedException&) {
		} catch (...) {
			Core::Log("TimedDispatcher").e() << "Callback of " << name << " failed: Unknown exception";
		}
		if (entry->stampMode == StampAfterRaise)
			entry->lastRaised.store(scheduler.TimeSinceStart().count());
	}
	if (hooks.afterPass)
		hooks.afterPass();
	if (timer)
		timer->Stop();
	if (SleepsWhenUnheard()) {
		// The raise pruned removed handlers. The number of additions is read before the entries
		// are counted, so a handler added meanwhile keeps the dispatcher heard.
		const uint64_t seen = additions.load();
		if (!Smallest())
			quietAt.store(seen);
	}
}

bool TimedDispatcher::Heard() const noexcept {
	return !SleepsWhenUnheard() || additions.load() != quietAt.load();
}

void TimedDispatcher::StartOnThread() {
	Core::Log("TimedDispatcher").d() << "Starting thread " << name;
	stopRequested.store(false);
	finished.Reset();
	threadRequested.store(true);
	std::lock_guard lock(controlMutex);
	auto self = shared_from_this();
	auto [newKey, isQueued] = scheduler.QueueThreadFunction([self](Scheduler*) {
		Core::Rollback rollback("running the timed dispatcher loop");
		rollback.Push("flag thread shutdown", [self] { self->finished.Set(); });
		Core::Util::Thread::SetCurrentThreadName(self->name);
		// Wake-ups of the loop come as close to their deadline as the kernel allows.
		prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
		self->RunLoop();
	});
	key = newKey;
	queued = isQueued;
}

void TimedDispatcher::Stop() {
	stopRequested.store(true);
	wake.Set();
	bool wait = false;
	{
		std::lock_guard lock(controlMutex);
		if (queued)
			wait = !scheduler.CancelQueuedThreadFunction(key);
		else
			wait = threadRequested.load();
		queued = false;
	}
	if (wait && loopOfThisThread != this)
		finished.Wait();
	threadRequested.store(false);
}

void TimedDispatcher::RunLoop() {
	struct Marker {
		const TimedDispatcher* previous;
		explicit Marker(const TimedDispatcher* d) : previous(std::exchange(loopOfThisThread, d)) {}
		~Marker() { loopOfThisThread = previous; }
	} marker(this);

	using Clock = std::chrono::steady_clock;
	changed.store(false);
	auto smallest = Smallest();
	auto wallBase = Clock::now();
	int64_t lastRaise = 0;
	bool first = true;
	for (;;) {
		if (stopRequested.load())
			return;
		while (!smallest) {
			wake.Wait();
			if (stopRequested.load())
				return;
			if (changed.exchange(false))
				smallest = Smallest();
		}
		if (!first) {
			// The wall-clock deadline at which scheduler time reaches the next raise, projected
			// from the last advance.
			const int64_t target = lastRaise + *smallest * 1000;
			const int64_t view = timeView.load();
			if (scheduler.TimeSinceStart().count() < target && target > view) {
				const auto wall = scheduler.WallDuration(target - view);
				const auto deadline =
				    wall == std::chrono::nanoseconds::max() ? Clock::time_point::max() : wallBase + wall;
				scheduler.WaitWall(deadline, wake);
			}
			if (stopRequested.load())
				return;
		}
		if (changed.exchange(false)) {
			smallest = Smallest();
			continue;
		}
		const auto now = Clock::now();
		timeView.store(scheduler.AdvanceTime(timeView.load(), (now - wallBase).count()));
		wallBase = now;
		lastRaise = scheduler.TimeSinceStart().count();
		RaiseDueCallbacks();
		first = false;
		// A pass prunes removed handlers: a callback nobody listens to any more lets the loop sleep.
		if (SleepsWhenUnheard())
			smallest = Smallest();
	}
}

} // namespace Runtime
