#include "Runtime/Trace.h"

#include "Core/Resolver.h"
#include "Runtime/Environment.h"
#include "Runtime/FieldNames.h"
#include "Runtime/Scheduler.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Runtime {

namespace {

using ChangeTime = Trace::Statistics::ChangeTime;
using Clock = std::chrono::system_clock;

ChangeTime::Direction ByteDirection(uint8_t oldByte, uint8_t newByte) {
	// A counter running through 255 to 0 rises; the other way it falls.
	if (newByte <= 22 && oldByte > 232)
		return ChangeTime::Direction::Up;
	if (newByte > 232 && oldByte <= 22)
		return ChangeTime::Direction::Down;
	return newByte < oldByte ? ChangeTime::Direction::Down : ChangeTime::Direction::Up;
}

template <typename T>
std::pair<T*, std::shared_ptr<Core::Object>> Lock(void* pointer, const std::weak_ptr<Core::Object>& weak, bool shared) {
	if (!shared)
		return {static_cast<T*>(pointer), nullptr};
	auto owner = weak.lock();
	if (!owner)
		throw Core::Resolver::ObjectDestroyedException();
	return {static_cast<T*>(pointer), std::move(owner)};
}

} // namespace

void Trace::Statistics::PushPoint(const std::shared_ptr<Point>& point) {
	if (!point)
		throw std::runtime_error("Cannot push a null point");
	++Count;
	Present = true;
	CountChangeTime.Push(Clock::now());
	BeforeLastPoint = std::move(LastPoint);
	LastPoint = point;

	const Value now = LastPoint->GetAttribute(FieldNames::Payload);
	// A point submitted again is compared with itself without asking it twice.
	const Value earlier = BeforeLastPoint && BeforeLastPoint != LastPoint
	                          ? BeforeLastPoint->GetAttribute(FieldNames::Payload)
	                          : Value();
	const Value& old = BeforeLastPoint == LastPoint ? now : earlier;
	if (auto bytes = now.GetBytes()) {
		const std::size_t n = std::min(bytes->size(), MaxPayloadChangeTimes);
		PayloadChangeTimes.resize(n);
		if (auto oldBytes = old.GetBytes()) {
			const std::size_t common = std::min(n, oldBytes->size());
			for (std::size_t i = 0; i < common; ++i) {
				const uint8_t o = (*oldBytes)[i], v = (*bytes)[i];
				if (o != v)
					PayloadChangeTimes[i].Push(Clock::now(), ByteDirection(o, v));
			}
		}
		return;
	}
	if (old == now)
		return;
	PayloadChangeTimes.resize(1);
	auto direction = ChangeTime::Direction::NONE;
	auto newNumber = now.GetNumeric();
	auto oldNumber = old.GetNumeric();
	if (newNumber && oldNumber)
		direction = *newNumber < *oldNumber ? ChangeTime::Direction::Down : ChangeTime::Direction::Up;
	PayloadChangeTimes[0].Push(Clock::now(), direction);
}

void Trace::Statistics::Reset() {
	Present = false;
	Count = 0;
	CountChangeTime = ChangeTime();
	LastPoint.reset();
	BeforeLastPoint.reset();
	PayloadChangeTimes.clear();
}

Trace::Trace(Environment* env, Scheduler* sched, const std::shared_ptr<Runtime::Traceable>& t)
    : Trace(env, sched, t, {}) {
	if (updateMethod == Traceable::UpdateMethods::SynchronousRead)
		mRead = t->ReadFunction();
}

Trace::Trace(Environment* env, Scheduler* sched, const std::shared_ptr<Runtime::Traceable>& t,
             Traceable::ReadFunctionType read)
    : traceable(t), updateMethod(t ? t->UpdateMethod() : Traceable::UpdateMethods::AsynchronouslyUpdated),
      mRead(std::move(read)) {
	if (env) {
		environment.pointer = env;
		environment.weak = static_cast<Core::Object*>(env)->weak_from_this();
		environment.shared = !environment.weak.expired();
	}
	if (sched) {
		scheduler.pointer = sched;
		scheduler.weak = static_cast<Core::Object*>(sched)->weak_from_this();
		scheduler.shared = !scheduler.weak.expired();
	}
}

Trace::~Trace() = default;

const std::type_info& Trace::GetTypeInfo() const {
	return typeid(Trace);
}

const void* Trace::GetMostDerived() const {
	return this;
}

void Trace::SubmitPoint(const std::shared_ptr<Point>& point) {
	std::optional<Statistics> after;
	{
		WriteLock lock(mutex);
		statistics.PushPoint(point);
		if (onPoint.Count() != 0)
			after.emplace(statistics);
	}
	if (after)
		onPoint(point, *after);
	newPointEvent.Set();
}

std::shared_ptr<Point> Trace::Read() {
	if (!traceable.lock())
		throw Core::Resolver::ObjectDestroyedException();
	switch (updateMethod) {
	case Traceable::UpdateMethods::AsynchronouslyUpdated: {
		ReadLock lock(mutex);
		return statistics.LastPoint;
	}
	case Traceable::UpdateMethods::SynchronousRead: {
		if (!scheduler.pointer)
			throw std::runtime_error("SynchronousRead Trace has no Scheduler");
		if (!environment.pointer)
			throw std::runtime_error("SynchronousRead Trace has no Environment");
		if (!mRead)
			throw std::runtime_error("SynchronousRead Trace has no Read function");
		// Both are kept alive for the read; one that is gone already fails cleanly.
		auto [sched, schedulerOwner] = Lock<Scheduler>(scheduler.pointer, scheduler.weak, scheduler.shared);
		auto [env, environmentOwner] = Lock<Environment>(environment.pointer, environment.weak, environment.shared);
		auto handle = mRead(sched, env);
		std::shared_ptr<Point> point = handle.Point();
		if (point)
			env->SubmitPoint(point);
		return point;
	}
	}
	throw std::runtime_error("Unknown UpdateMethod");
}

bool Trace::Present() const {
	ReadLock lock(mutex);
	return statistics.Present;
}

uint64_t Trace::Count() const {
	ReadLock lock(mutex);
	return statistics.Count;
}

std::shared_ptr<Point> Trace::LastPoint() const {
	ReadLock lock(mutex);
	return statistics.LastPoint;
}

std::shared_ptr<Point> Trace::BeforeLastPoint() const {
	ReadLock lock(mutex);
	return statistics.BeforeLastPoint;
}

void Trace::SetNotPresent() {
	WriteLock lock(mutex);
	statistics.SetNotPresent();
}

Trace::WriteLock Trace::ResetStatistics() {
	WriteLock lock(mutex);
	statistics.Reset();
	return lock;
}

Trace::ReadLock Trace::LockShared() const {
	return ReadLock(mutex);
}

} // namespace Runtime
