#pragma once

#include "Core/Callback.h"
#include "Core/Event.h"
#include "Core/Object.h"
#include "Runtime/Point.h"
#include "Runtime/Traceable.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Runtime {

class Environment;
class Scheduler;

// Represents a continually observed and runtime manipulatable interface to a datapoint: what one
// environment knows of one traceable (presence, count, the last two points, when each of the
// first payload bytes last changed), a callback and an event per new point, and a way to read
// the traceable's current value on demand.
class Trace : public Core::Object {
public:
	struct Statistics {
		struct ChangeTime {
			enum class Direction : uint8_t { NONE = 0, Up = 1, Down = 2 };

			std::chrono::system_clock::time_point LastTime{};
			std::chrono::system_clock::time_point BeforeLastTime{};
			Direction ChangeDirection = Direction::NONE;

			void Push(std::chrono::system_clock::time_point thisTime) { Push(thisTime, Direction::NONE); }
			void Push(std::chrono::system_clock::time_point thisTime, Direction thisChangeDirection) {
				BeforeLastTime = LastTime;
				LastTime = thisTime;
				ChangeDirection = thisChangeDirection;
			}
		};

		// Payload bytes whose changes are timed.
		static constexpr std::size_t MaxPayloadChangeTimes = 20;

		bool Present = false;
		uint64_t Count = 0;
		ChangeTime CountChangeTime;
		std::shared_ptr<Point> LastPoint;
		std::shared_ptr<Point> BeforeLastPoint;
		std::vector<ChangeTime> PayloadChangeTimes;

		// Throws "Cannot push a null point" before changing anything.
		void PushPoint(const std::shared_ptr<Point>& point);
		void Reset();
		void SetNotPresent() { Present = false; }
	};

	using OnPointCallback = Core::Callback<void(const std::shared_ptr<Point>&, const Statistics&)>;
	using ReadLock = std::shared_lock<std::shared_mutex>;
	using WriteLock = std::unique_lock<std::shared_mutex>;

	// A synchronously read traceable is read through a copy of its read function.
	Trace(Environment* env, Scheduler* scheduler, const std::shared_ptr<Runtime::Traceable>& traceable);
	Trace(Environment* env, Scheduler* scheduler, const std::shared_ptr<Runtime::Traceable>& traceable,
	      Traceable::ReadFunctionType read);
	~Trace() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// Takes the point into the statistics under the writer lock, then, with the lock released,
	// raises OnPoint with a copy of the statistics as they were after this point and sets
	// NewPointEvent. Handlers may therefore read the trace (and Python handlers wait for the
	// interpreter) without blocking other recorders or readers.
	void SubmitPoint(const std::shared_ptr<Point>& point);
	// The traceable's current point: the last one pushed, or a freshly read one for a
	// synchronously read traceable (submitted to the environment before it is returned).
	std::shared_ptr<Point> Read();

	bool Present() const;
	uint64_t Count() const;
	std::shared_ptr<Point> LastPoint() const;
	std::shared_ptr<Point> BeforeLastPoint() const;
	void SetNotPresent();
	[[nodiscard]] WriteLock ResetStatistics();
	// While the returned lock is held, GetStatistics may be read.
	[[nodiscard]] ReadLock LockShared() const;
	const Statistics& GetStatistics() const noexcept { return statistics; }

	std::shared_ptr<Runtime::Traceable> Traceable() const noexcept { return traceable.lock(); }
	// Whether this is the trace of that very traceable (compared by owner, never followed).
	bool Traces(const std::shared_ptr<Runtime::Traceable>& other) const noexcept {
		return !traceable.owner_before(other) && !other.owner_before(traceable);
	}

	// Its handlers run with no lock held, on the recording thread.
	OnPointCallback& OnPoint() noexcept { return onPoint; }
	Core::Event& NewPointEvent() noexcept { return newPointEvent; }

private:
	// An object the trace does not own: the pointer, and when the object was in shared
	// ownership, a weak reference that tells whether it still lives.
	struct Unowned {
		void* pointer = nullptr;
		std::weak_ptr<Core::Object> weak;
		bool shared = false;
	};

	OnPointCallback onPoint;
	Core::Event newPointEvent{false, false};
	mutable std::shared_mutex mutex;
	Statistics statistics;
	Unowned environment;
	Unowned scheduler;
	std::weak_ptr<Runtime::Traceable> traceable;
	Traceable::UpdateMethods updateMethod;
	Traceable::ReadFunctionType mRead;
};

} // namespace Runtime
