#pragma once
// Named stopwatches for profiling: the statistics object of an application keeps one timer per
// name. While collection is disabled (the default) a timer's Start and Stop do nothing.

#include "Core/ResolverObject.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Core {

// Represents a snapshot of certain timer statistics
class TimerStatistics : public Object {
public:
	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// The number of times the timer was measured
	virtual uint64_t Count() const = 0;
	// The duration of the last measured time
	virtual std::chrono::nanoseconds Last() const = 0;
	// The minimum measured time (0 without measurements)
	virtual std::chrono::nanoseconds Min() const = 0;
	// The maximum measured time
	virtual std::chrono::nanoseconds Max() const = 0;
	// Mean of the last 128 measurements.
	virtual std::chrono::nanoseconds RunningAverage() const = 0;
	// Population standard deviation of every measurement since the last reset.
	virtual std::chrono::nanoseconds StandardDeviation() const = 0;
};

// Represents a runtime stopwatch useful for recording timing statistics. Measures on the steady
// clock.
class Timer : public ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	virtual void Start() = 0;
	// The time since the last Start (or reset), recorded as one measurement; 0 while disabled.
	virtual std::chrono::nanoseconds Stop() = 0;
	// Clears every figure, enabled or not.
	virtual void Reset() = 0;
	virtual std::shared_ptr<TimerStatistics> Stats() = 0;
};

// Represents a collection of timers and provides an interface to their relevant statistics
class Statistics : public ResolverObject {
public:
	using StatsMap = std::map<std::string, std::shared_ptr<TimerStatistics>>;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// Enabling a disabled collection resets every timer first.
	virtual void SetEnabled(bool enabled) = 0;
	virtual bool Enabled() const = 0;
	// The timer of that name, created (and linked below this object) on first request.
	virtual std::shared_ptr<Timer> GetTimer(std::string_view name) = 0;
	virtual bool HasTimer(std::string_view name) const = 0;
	// One snapshot per timer, keyed by timer ID.
	virtual StatsMap TimerStatsMap() const = 0;
	// Forgets every timer; timers held elsewhere stay valid.
	virtual void Clear() = 0;
	// Resets every timer.
	virtual void Reset() = 0;
};

} // namespace Core
