#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>

namespace Core {

namespace EventPrimitives {
struct EventRecord;
}

// A signalling condition in the manner of Win32 events. An auto-reset event releases exactly
// one wait per set and is then clear again; a manual-reset event releases every wait until it
// is reset. Timeouts are milliseconds: 0 polls, Infinite waits without limit. Every wait that
// can block runs inside a blocking section of the environment providers.
class Event {
public:
	static constexpr uint64_t Infinite = std::numeric_limits<uint64_t>::max();
	static constexpr uint32_t MaximumWaitObjects = 64;

	explicit Event(bool manualReset = false, bool initiallySet = false);
	~Event();
	Event(Event&& other) noexcept;
	Event& operator=(Event&& other) noexcept;
	Event(const Event&) = delete;
	Event& operator=(const Event&) = delete;

	void Set();
	void Reset();
	// Polls the event; obtaining a set auto-reset event clears it.
	bool IsSet();
	bool Check() { return IsSet(); }

	void Wait();
	// True when the event was obtained within the timeout.
	bool WaitFor(uint64_t timeoutMilliseconds);

	// Waits until any one of the events is obtained and returns its index in the array, or -1
	// on timeout. More than 64 events throw "Invalid number of events to wait for".
	static int32_t WaitForMultiple(Event* const* events, uint32_t count, uint64_t timeoutMilliseconds);
	static int32_t WaitForMultipleInfinite(Event* const* events, uint32_t count) {
		return WaitForMultiple(events, count, Infinite);
	}
	static int32_t CheckMultiple(Event* const* events, uint32_t count) { return WaitForMultiple(events, count, 0); }
	// As WaitForMultiple, up to a deadline of the steady clock: a deadline already passed polls,
	// time_point::max() waits without limit.
	static int32_t WaitForMultipleUntil(Event* const* events, uint32_t count,
	                                    std::chrono::steady_clock::time_point deadline);

private:
	std::unique_ptr<EventPrimitives::EventRecord> record;
};

} // namespace Core
