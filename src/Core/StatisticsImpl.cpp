#include "Core/StatisticsImpl.h"

#include "Core/Application.h"

#include <limits>
#include <vector>

namespace Core {

using std::chrono::nanoseconds;

const std::type_info& TimerStatistics::GetTypeInfo() const {
	return typeid(TimerStatistics);
}

const void* TimerStatistics::GetMostDerived() const {
	return static_cast<const TimerStatistics*>(this);
}

const std::type_info& Timer::GetTypeInfo() const {
	return typeid(Timer);
}

const void* Timer::GetMostDerived() const {
	return static_cast<const Timer*>(this);
}

const std::type_info& Statistics::GetTypeInfo() const {
	return typeid(Statistics);
}

const void* Statistics::GetMostDerived() const {
	return static_cast<const Statistics*>(this);
}

nanoseconds TimerStatisticsImpl::Min() const {
	return min == nanoseconds::max() ? nanoseconds::zero() : min;
}

TimerImpl::TimerImpl(bool enabled) : enabled(enabled), recent(RecentMeasurements) {
	std::lock_guard lock(mutex);
	ResetLocked();
}

void TimerImpl::Start() {
	if (!enabled.load(std::memory_order_relaxed))
		return;
	std::lock_guard lock(mutex);
	start = Clock::now();
}

nanoseconds TimerImpl::Stop() {
	if (!enabled.load(std::memory_order_relaxed))
		return nanoseconds::zero();
	std::lock_guard lock(mutex);
	const auto d = std::chrono::duration_cast<nanoseconds>(Clock::now() - start);
	if (d < minimum)
		minimum = d;
	if (d > maximum)
		maximum = d;
	recent.Push(d);
	deviation.AddSample(static_cast<double>(d.count()));
	++count;
	return d;
}

void TimerImpl::Reset() {
	std::lock_guard lock(mutex);
	ResetLocked();
}

void TimerImpl::ResetLocked() {
	count = 0;
	recent.Clear();
	minimum = nanoseconds::max();
	maximum = nanoseconds::min();
	deviation.Clear();
	start = Clock::now();
}

std::shared_ptr<TimerStatistics> TimerImpl::Stats() {
	ExpectInitialized();
	std::lock_guard lock(mutex);
	nanoseconds average{};
	if (!recent.Empty()) {
		nanoseconds total{};
		for (const auto& d : recent)
			total += d;
		average = total / static_cast<int64_t>(recent.Size());
	}
	const nanoseconds deviationNs(static_cast<int64_t>(deviation.StandardDev()));
	const nanoseconds last = recent.Empty() ? nanoseconds::zero() : recent.Back();
	return std::make_shared<TimerStatisticsImpl>(count, last, minimum, count > 0 ? maximum : nanoseconds::zero(),
	                                             average, deviationNs);
}

void StatisticsImpl::SetEnabled(bool value) {
	std::lock_guard lock(mutex);
	if (value && !enabled.load())
		for (auto& [name, timer] : timers)
			timer->Reset();
	enabled.store(value);
	for (auto& [name, timer] : timers)
		timer->SetEnabled(value);
}

std::shared_ptr<Timer> StatisticsImpl::GetTimer(std::string_view name) {
	std::shared_ptr<TimerImpl> dropped;
	std::lock_guard lock(mutex);
	if (auto it = timers.find(name); it != timers.end())
		return it->second;
	auto app = LockApplication();
	auto timer = std::make_shared<TimerImpl>(enabled.load());
	timer->Initialize(app.get(), name, std::nullopt, Serialization::CreationParameters::Default());
	LinkChild(timer);
	auto [it, inserted] = timers.try_emplace(timer->ID(), timer);
	if (!inserted) {
		// The name was rewritten to the ID of a timer that exists already.
		UnlinkChild(timer);
		dropped = std::move(timer);
	}
	return it->second;
}

bool StatisticsImpl::HasTimer(std::string_view name) const {
	std::lock_guard lock(mutex);
	return timers.find(name) != timers.end();
}

Statistics::StatsMap StatisticsImpl::TimerStatsMap() const {
	std::lock_guard lock(mutex);
	StatsMap map;
	for (const auto& [name, timer] : timers)
		map.try_emplace(timer->ID(), timer->Stats());
	return map;
}

void StatisticsImpl::Clear() {
	decltype(timers) released;
	std::lock_guard lock(mutex);
	for (auto& [name, timer] : timers)
		UnlinkChild(timer);
	released.swap(timers);
}

void StatisticsImpl::Reset() {
	std::lock_guard lock(mutex);
	for (auto& [name, timer] : timers)
		timer->Reset();
}

} // namespace Core
