#include "Core/Event.h"

#include "Core/EnvironmentProvider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace Core {

namespace EventPrimitives {

namespace {

constexpr int32_t kWaiting = -1;
constexpr int32_t kAbandoned = -2;

// One call waiting for any of several events. The first event that claims the record (moves
// its status from kWaiting to its index) ends the wait; a wait that gives up claims it with
// kAbandoned, so a signal can never be handed to a wait that is no longer there. The waiting
// thread never holds the record's mutex while it takes an event's mutex, so the only lock
// order is event, then record.
struct WaitRecord {
	std::mutex mutex;
	std::condition_variable wakeup;
	std::atomic<int32_t> status{kWaiting};

	bool Claim(int32_t value) {
		int32_t expected = kWaiting;
		return status.compare_exchange_strong(expected, value, std::memory_order_acq_rel);
	}
};

struct Registration {
	std::shared_ptr<WaitRecord> record;
	int32_t index;
};

using Clock = std::chrono::steady_clock;

// Timeouts so large that the deadline would not fit the clock wait without limit.
constexpr uint64_t kLongestTimeout = uint64_t(100) * 365 * 24 * 3600 * 1000;

bool Unlimited(uint64_t timeout) { return timeout > kLongestTimeout; }

Clock::time_point Deadline(uint64_t timeout) {
	return Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeout));
}

} // namespace

struct EventRecord {
	EventRecord(bool manualReset, bool initiallySet) : autoReset(!manualReset), state(initiallySet) {}

	std::mutex mutex;
	std::condition_variable wakeup;
	const bool autoReset;
	std::atomic<bool> state;
	std::deque<Registration> queue; // multiple waits registered here, oldest first

	// Drops registrations of waits that have ended. Called with the mutex held.
	void Purge() {
		std::erase_if(queue, [](const Registration& r) { return r.record->status.load(std::memory_order_acquire) != kWaiting; });
	}

	// Hands the signal to the registered wait; false when that wait has already ended.
	static bool Fire(const Registration& r) {
		if (!r.record->Claim(r.index))
			return false;
		std::lock_guard lock(r.record->mutex);
		r.record->wakeup.notify_one();
		return true;
	}

	void Set() {
		std::unique_lock lock(mutex);
		if (autoReset) {
			// The oldest multiple wait still waiting takes the signal; the state stays clear.
			while (!queue.empty()) {
				Registration r = std::move(queue.front());
				queue.pop_front();
				if (Fire(r))
					return;
			}
			state.store(true, std::memory_order_release);
			lock.unlock();
			wakeup.notify_one();
		} else {
			state.store(true, std::memory_order_release);
			for (const auto& r : queue)
				Fire(r);
			queue.clear();
			lock.unlock();
			wakeup.notify_all();
		}
	}

	void Reset() { state.store(false, std::memory_order_release); }

	bool SetWithoutLock() const {
		return state.load(std::memory_order_relaxed) && state.load(std::memory_order_acquire);
	}

	// True when the event was obtained within the timeout.
	bool Wait(uint64_t timeout) {
		if (timeout == 0 && !state.load(std::memory_order_relaxed))
			return false;
		if (!autoReset && SetWithoutLock())
			return true;
		std::unique_lock lock(mutex);
		auto isSet = [this] { return state.load(std::memory_order_acquire); };
		if (!isSet()) {
			if (timeout == 0)
				return false;
			if (Unlimited(timeout))
				wakeup.wait(lock, isSet);
			else if (!wakeup.wait_until(lock, Deadline(timeout), isSet))
				return false;
		}
		if (autoReset)
			state.store(false, std::memory_order_release);
		return true;
	}
};

namespace {

// Waits until any of the events is obtained; its index, or -1 on timeout. Events already set
// are taken in list order, so the lowest set index wins; an auto-reset event is consumed only
// by the wait that it ends. A deadline of time_point::min() only polls, time_point::max() waits
// without limit.
int32_t WaitForAny(EventRecord* const* events, uint32_t count, Clock::time_point deadline) {
	if (count == 0)
		return -1;
	auto record = std::make_shared<WaitRecord>();
	auto claimedBy = [&record](int32_t index) {
		return record->Claim(index) ? index : record->status.load(std::memory_order_acquire);
	};
	for (uint32_t i = 0; i < count; ++i) {
		EventRecord* event = events[i];
		auto index = static_cast<int32_t>(i);
		if (!event->autoReset && event->SetWithoutLock())
			return claimedBy(index);
		std::lock_guard lock(event->mutex);
		event->Purge();
		if (event->state.load(std::memory_order_acquire)) {
			// An event registered earlier may have fired meanwhile: then it holds the record
			// and this event keeps its signal.
			if (!record->Claim(index))
				return record->status.load(std::memory_order_acquire);
			if (event->autoReset)
				event->state.store(false, std::memory_order_release);
			return index;
		}
		event->queue.push_back(Registration{record, index});
	}
	if (deadline != Clock::time_point::min()) {
		std::unique_lock lock(record->mutex);
		auto fired = [&record] { return record->status.load(std::memory_order_acquire) != kWaiting; };
		if (deadline == Clock::time_point::max())
			record->wakeup.wait(lock, fired);
		else
			record->wakeup.wait_until(lock, deadline, fired);
	}
	if (record->Claim(kAbandoned))
		return -1;
	return record->status.load(std::memory_order_acquire);
}

} // namespace

} // namespace EventPrimitives

using EventPrimitives::EventRecord;

namespace {

EventRecord& RecordOf(const std::unique_ptr<EventRecord>& record) {
	if (!record)
		throw std::logic_error("Core::Event used after it was moved from");
	return *record;
}

} // namespace

Event::Event(bool manualReset, bool initiallySet) : record(std::make_unique<EventRecord>(manualReset, initiallySet)) {}
Event::~Event() = default;
Event::Event(Event&& other) noexcept = default;
Event& Event::operator=(Event&& other) noexcept = default;

void Event::Set() { RecordOf(record).Set(); }
void Event::Reset() { RecordOf(record).Reset(); }
bool Event::IsSet() { return RecordOf(record).Wait(0); }

void Event::Wait() {
	auto& r = RecordOf(record);
	BlockingSection section;
	r.Wait(Infinite);
}

bool Event::WaitFor(uint64_t timeoutMilliseconds) {
	auto& r = RecordOf(record);
	if (timeoutMilliseconds == 0)
		return r.Wait(0);
	BlockingSection section;
	return r.Wait(timeoutMilliseconds);
}

int32_t Event::WaitForMultiple(Event* const* events, uint32_t count, uint64_t timeoutMilliseconds) {
	using Clock = std::chrono::steady_clock;
	const Clock::time_point deadline = timeoutMilliseconds == 0                        ? Clock::time_point::min()
	                                   : EventPrimitives::Unlimited(timeoutMilliseconds) ? Clock::time_point::max()
	                                                                                     : EventPrimitives::Deadline(timeoutMilliseconds);
	return WaitForMultipleUntil(events, count, deadline);
}

int32_t Event::WaitForMultipleUntil(Event* const* events, uint32_t count, std::chrono::steady_clock::time_point deadline) {
	if (count > MaximumWaitObjects)
		throw std::runtime_error("Invalid number of events to wait for");
	EventRecord* records[MaximumWaitObjects];
	for (uint32_t i = 0; i < count; ++i)
		records[i] = &RecordOf(events[i]->record);
	if (deadline <= std::chrono::steady_clock::now())
		return EventPrimitives::WaitForAny(records, count, std::chrono::steady_clock::time_point::min());
	BlockingSection section;
	return EventPrimitives::WaitForAny(records, count, deadline);
}

} // namespace Core
