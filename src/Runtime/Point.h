#pragma once

#include "Core/Function.h"
#include "Core/Linkable.h"
#include "Core/Tag.h"
#include "Runtime/Timestamp.h"
#include "Runtime/Value.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Runtime {

class Traceable;
class Point;

template <typename T>
class Consuming;

// Hints to the stages that handle a point; a derived point inherits those of its highest-level
// upstream point.
enum class ProcessingFlags : uint8_t { NONE = 0, Export = 1, InhibitTrafficDistributed = 2, InhibitTraceSubmit = 4 };

constexpr ProcessingFlags operator|(ProcessingFlags a, ProcessingFlags b) noexcept {
	return static_cast<ProcessingFlags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr ProcessingFlags operator&(ProcessingFlags a, ProcessingFlags b) noexcept {
	return static_cast<ProcessingFlags>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr ProcessingFlags operator~(ProcessingFlags a) noexcept {
	return static_cast<ProcessingFlags>(static_cast<uint8_t>(~static_cast<uint8_t>(a)));
}
constexpr ProcessingFlags& operator|=(ProcessingFlags& a, ProcessingFlags b) noexcept { return a = a | b; }
constexpr bool HasFlags(ProcessingFlags flags, ProcessingFlags wanted) noexcept {
	return (flags & wanted) == wanted && wanted != ProcessingFlags::NONE;
}

// Represents the data flow level of a given data element or sub-element.
struct PointLevel {
	// Unscoped: a level converts to its number.
	enum Primary : uint8_t { Unknown = 0, DataLinkPDU = 1, NetworkPDU = 2, InteractionPDU = 3, SignalPDU = 4, Signal = 5 };

	Primary primary = Primary::Unknown;
	// How often the primary level repeats along a chain of points.
	int8_t secondary = 0;

	static constexpr int8_t MaxSecondary() noexcept { return 127; }

	constexpr PointLevel() noexcept = default;
	constexpr PointLevel(Primary p) noexcept : primary(p) {}
	constexpr PointLevel(Primary p, int8_t s) noexcept : primary(p), secondary(s) {}
	// The level of a point of primary p derived from a point of level prev.
	constexpr PointLevel(const PointLevel& prev, Primary p) noexcept
	    : primary(p), secondary(p == prev.primary ? Next(prev.secondary) : 0) {}

	constexpr bool operator==(const PointLevel& other) const noexcept = default;
	// Greater primary, or the same primary and a greater secondary.
	constexpr bool IsHigherThan(const PointLevel& other) const noexcept {
		return primary != other.primary ? primary > other.primary : secondary > other.secondary;
	}

	static std::string PrimaryToString(Primary p);
	std::string ToString() const;

	static constexpr int8_t Next(int8_t s) noexcept { return s < MaxSecondary() ? static_cast<int8_t>(s + 1) : s; }
};

// An instance of a Topology Object (e.g. PDU, Signal, etc). Points travel in Consuming handles;
// each handle counts as one consumer, and when the last consumer lets go, the completion
// handlers run once. A point holds the points linked on its wire side weakly and the others
// strongly.
class Point : public Core::Linkable {
public:
	enum class Direction : uint8_t { Receive = 0, Transmit = 1 };
	enum class Interesting : uint8_t { Yes = 0, SuccessorsMayBe = 1, No = 2 };

	struct AttributeRecord {
		Core::Tag AliasTo;
		bool Inherited = false;
		bool Inheritable = true;
		bool Dynamic = false;
		Core::Numeric::RenderingHint RenderingHint = Core::Numeric::RenderingHint::Decimal;

		static AttributeRecord MakeBuiltIn(bool inheritable);
		static AttributeRecord MakeDynamic();
		static AttributeRecord MakeAlias(const Core::Tag& to);
	};
	using AttributeMap = std::unordered_map<Core::Tag, AttributeRecord>;
	using VisitFunction = Core::Function<bool(const std::shared_ptr<Point>&)>;

	// One consumer of one point; releasing it removes the consumer again.
	class ConsumerLock {
	public:
		ConsumerLock(const ConsumerLock&) = delete;
		ConsumerLock& operator=(const ConsumerLock&) = delete;
		~ConsumerLock();

		Runtime::Point* Point() const noexcept { return point; }

	private:
		friend class Runtime::Point;
		ConsumerLock(Runtime::Point* point, std::weak_ptr<Runtime::Point> weak) noexcept
		    : point(point), weak(std::move(weak)) {}

		Runtime::Point* point;
		std::weak_ptr<Runtime::Point> weak;
	};

	// The handle in which points travel (Runtime::Consuming).
	template <typename T>
	using Consuming = Runtime::Consuming<T>;

	~Point() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	uint32_t GetObjectLevel() const override;
	bool IsObjectLevel(uint32_t level) const override;

	// Adds a record for every attribute the point offers.
	virtual void GetAvailableAttributes(AttributeMap& out) const;
	AttributeMap GetAvailableAttributes() const;
	// The value of the attribute, or an empty value when it does not exist.
	virtual Value GetAttribute(const Core::Tag& type) const;
	// Sets an attribute dynamically; a base point keeps none and answers false.
	virtual bool SetAttribute(const Core::Tag& type, const Value& value);
	virtual Interesting GetInteresting() const;

	// The text of a numeric value as the record of the tag renders it.
	std::optional<std::string> GetAttributeValue(const Core::Tag& type, const Value& value) const;
	// The attribute as text: numbers and texts only.
	std::optional<std::string> GetAttributeString(const Core::Tag& type) const;

	// The point's own fields, by reference: a view stays current while the point lives.
	const Runtime::Timestamp& Timestamp() const noexcept { return timestamp; }
	void TimestampSet(Runtime::Timestamp nTimestamp) noexcept { timestamp = nTimestamp; }
	const PointLevel& Level() const noexcept { return level; }
	const Direction& PointDirection() const noexcept { return direction; }
	std::shared_ptr<Runtime::Traceable> Traceable() const noexcept { return traceable.lock(); }
	void SetTraceable(const std::shared_ptr<Runtime::Traceable>& t) noexcept { traceable = t; }
	ProcessingFlags GetProcessingFlags() const noexcept { return flags; }
	// Clears the bits of clear, adds those of set and returns the previous flags.
	ProcessingFlags SetProcessingFlags(ProcessingFlags set, ProcessingFlags clear = ProcessingFlags::NONE) noexcept;

	// Upstream points are the parents of a received point and the children of a transmitted
	// one; downstream points are the other side.
	void LinkUpstream(const std::shared_ptr<Point>& upstream, bool inheritAndRelevel = true);
	void LinkUpstream(const std::vector<std::shared_ptr<Point>>& upstream, bool inheritAndRelevel = true);
	// Calls fn with every related point until it answers false.
	void VisitUpstreamPoints(const VisitFunction& fn) const;
	void VisitDownstreamPoints(const VisitFunction& fn) const;

	void IncrementConsumers() noexcept;
	void DecrementConsumers();
	bool IsDoneBeingConsumed() const noexcept;
	// Throws std::bad_weak_ptr when the point is not (or no longer) in shared ownership.
	std::unique_ptr<ConsumerLock> AcquireConsumerLock();
	// A lock only while the point is still being consumed, else null.
	std::unique_ptr<ConsumerLock> TryAcquireConsumerLock();
	// Runs fn when the last consumer lets go (at once when there is none); handlers run in
	// the reverse order of their adding, each once.
	void AddOnDoneBeingConsumed(std::function<void()> fn);

protected:
	Point(Direction direction, PointLevel level, const std::shared_ptr<Runtime::Traceable>& traceable);

	// Takes the level's secondary, the latest timestamp and the flags from the upstream points.
	void Relevel();

	std::vector<std::shared_ptr<Point>> UpstreamPoints() const;
	std::vector<std::shared_ptr<Point>> DownstreamPoints() const;

private:
	void LinkOne(const std::shared_ptr<Point>& upstream);
	void RunCompletionHandlers();
	void RunHandler(const std::function<void()>& handler) noexcept;
	std::string HandlerName() const noexcept;

	Runtime::Timestamp timestamp;
	PointLevel level;
	Direction direction;
	ProcessingFlags flags = ProcessingFlags::NONE;
	std::atomic<int32_t> consumers{0};
	std::weak_ptr<Runtime::Traceable> traceable;
	// Guards the completion handlers, which the releasing thread moves out before running.
	std::mutex handlersMutex;
	std::vector<std::function<void()>> handlers;
};

// The handle in which points travel: a shared reference and a consumer lock of its own.
// The lock is always given up while the reference still keeps the point alive, so the
// completion handlers run also when the handle was the point's last owner.
template <typename T>
class Consuming {
public:
	Consuming() noexcept = default;
	Consuming(std::nullptr_t) noexcept {}
	Consuming(std::shared_ptr<T> p) : point(std::move(p)) {
		if (point)
			lock = point->AcquireConsumerLock();
	}
	Consuming(const Consuming& other) : point(other.point) {
		if (point)
			lock = point->AcquireConsumerLock();
	}
	Consuming(Consuming&& other) noexcept : lock(std::move(other.lock)), point(std::move(other.point)) {}
	template <typename U>
	    requires std::is_convertible_v<U*, T*>
	Consuming(const Consuming<U>& other) : point(other.Point()) {
		if (point)
			lock = point->AcquireConsumerLock();
	}
	template <typename U>
	    requires std::is_convertible_v<U*, T*>
	Consuming(Consuming<U>&& other) noexcept : lock(std::move(other.lock)), point(std::move(other.point)) {}

	Consuming& operator=(const Consuming& other) {
		if (this != &other)
			Assign(other.point, other.point ? other.point->AcquireConsumerLock() : nullptr);
		return *this;
	}
	Consuming& operator=(Consuming&& other) noexcept {
		if (this != &other)
			Assign(std::move(other.point), std::move(other.lock));
		return *this;
	}
	~Consuming() {
		lock.reset();
		point.reset();
	}

	const std::shared_ptr<T>& Point() const noexcept { return point; }
	T* operator->() const noexcept { return point.get(); }
	T& operator*() const noexcept { return *point; }
	explicit operator bool() const noexcept { return static_cast<bool>(point); }

	// Empties the handle.
	void Reset() noexcept { Assign(nullptr, nullptr); }

private:
	template <typename U>
	friend class Consuming;

	void Assign(std::shared_ptr<T> newPoint, std::unique_ptr<Runtime::Point::ConsumerLock> newLock) noexcept {
		auto oldLock = std::exchange(lock, std::move(newLock));
		auto oldPoint = std::exchange(point, std::move(newPoint));
		oldLock.reset();
	}

	std::unique_ptr<Runtime::Point::ConsumerLock> lock;
	std::shared_ptr<T> point;
};

} // namespace Runtime
