#pragma once

#include "Core/RingBuffer.h"
#include "Core/StandardDeviation.h"
#include "Core/Statistics.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace Core {

class TimerStatisticsImpl final : public TimerStatistics {
public:
	TimerStatisticsImpl(uint64_t count, std::chrono::nanoseconds last, std::chrono::nanoseconds min,
	                    std::chrono::nanoseconds max, std::chrono::nanoseconds runningAverage,
	                    std::chrono::nanoseconds standardDeviation)
	    : count(count), last(last), min(min), max(max), runningAverage(runningAverage),
	      standardDeviation(standardDeviation) {}

	uint64_t Count() const override { return count; }
	std::chrono::nanoseconds Last() const override { return last; }
	std::chrono::nanoseconds Min() const override;
	std::chrono::nanoseconds Max() const override { return max; }
	std::chrono::nanoseconds RunningAverage() const override { return runningAverage; }
	std::chrono::nanoseconds StandardDeviation() const override { return standardDeviation; }

private:
	const uint64_t count;
	const std::chrono::nanoseconds last, min, max, runningAverage, standardDeviation;
};

class TimerImpl final : public Timer {
public:
	static constexpr std::size_t RecentMeasurements = 128;

	explicit TimerImpl(bool enabled);

	void Start() override;
	std::chrono::nanoseconds Stop() override;
	void Reset() override;
	std::shared_ptr<TimerStatistics> Stats() override;
	SerializeResult Serialize() const override { return {}; }

	// Switched by the statistics object only.
	void SetEnabled(bool value) noexcept { enabled.store(value, std::memory_order_relaxed); }

private:
	using Clock = std::chrono::steady_clock;
	void ResetLocked();

	std::atomic<bool> enabled;
	std::mutex mutex;
	uint64_t count = 0;
	RingBuffer<std::chrono::nanoseconds> recent;
	Core::StandardDeviation deviation;
	std::chrono::nanoseconds minimum{};
	std::chrono::nanoseconds maximum{};
	Clock::time_point start;
};

class StatisticsImpl final : public Statistics {
public:
	StatisticsImpl() = default;

	void SetEnabled(bool enabled) override;
	bool Enabled() const override { return enabled.load(); }
	std::shared_ptr<Timer> GetTimer(std::string_view name) override;
	bool HasTimer(std::string_view name) const override;
	StatsMap TimerStatsMap() const override;
	void Clear() override;
	void Reset() override;
	SerializeResult Serialize() const override { return {}; }

private:
	struct NameHash {
		using is_transparent = void;
		std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
	};

	std::atomic<bool> enabled{false};
	mutable std::mutex mutex;
	std::unordered_map<std::string, std::shared_ptr<TimerImpl>, NameHash, std::equal_to<>> timers;
};

} // namespace Core
