#pragma once

#include "Runtime/Scheduler.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/SystemSignalPoint.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace Runtime {

// A synchronously read signal over a counter that another object owns and updates: a read
// makes a point of the counter's current value, stamped with the reading scheduler's time.
// The counter is atomic and its owner is required and held weakly, so a read never touches a
// counter that is gone.
template <typename T>
class ValueSystemSignal : public SystemSignal {
	static_assert(std::is_unsigned_v<T>, "counters are unsigned integers");

public:
	// std::invalid_argument without an owner or a counter.
	static std::shared_ptr<ValueSystemSignal> New(std::string_view description, const std::shared_ptr<const void>& owner,
	                                              const std::atomic<T>* value) {
		if (!owner || !value)
			throw std::invalid_argument("A value signal needs the value and its owner");
		return std::shared_ptr<ValueSystemSignal>(new ValueSystemSignal(description, owner, value));
	}

	UpdateMethods UpdateMethod() const override { return UpdateMethods::SynchronousRead; }
	// Reads through a weak reference to the signal, so a trace may keep it past the signal.
	ReadFunctionType ReadFunction() const override {
		std::weak_ptr<const ValueSystemSignal> weak =
		    std::static_pointer_cast<const ValueSystemSignal>(this->shared_from_this());
		return ReadFunctionType([weak](Scheduler* scheduler, Environment*) -> Consuming<Point> {
			auto self = weak.lock();
			if (!self)
				throw std::runtime_error("ValueSystemSignal value went away");
			return self->Read(*scheduler);
		});
	}
	std::shared_ptr<DataDefinition> Definition() const override { return nullptr; }

private:
	ValueSystemSignal(std::string_view description, const std::shared_ptr<const void>& owner, const std::atomic<T>* value)
	    : SystemSignal(description), value(value), owner(owner) {}

	Consuming<Point> Read(const Scheduler& scheduler) const {
		// Held for the whole read: the owner keeps the counter alive.
		auto alive = owner.lock();
		if (!alive)
			throw std::runtime_error("ValueSystemSignal value went away");
		const auto timestamp = scheduler.Now();
		const Value current(Core::Numeric(static_cast<uint64_t>(value->load(std::memory_order_relaxed))));
		auto self = std::const_pointer_cast<ValueSystemSignal>(
		    std::static_pointer_cast<const ValueSystemSignal>(this->shared_from_this()));
		return self->NewPoint(current, std::nullopt, true, timestamp);
	}

	const std::atomic<T>* value;
	std::weak_ptr<const void> owner;
};

} // namespace Runtime
