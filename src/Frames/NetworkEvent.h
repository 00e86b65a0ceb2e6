#pragma once

#include "Core/Object.h"
#include "Runtime/Point.h"
#include "Runtime/Timestamp.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>

namespace Frames {

class SourceIdentifier;
class NetworkIdentifier;

// Represents an event that a controller would observe/create regarding a network.
//
// It is the basis for Frame, ACK, NAK, Error State Change, Link State Change, etc.
//
// Events are created in shared ownership, filled and then published; they carry no locks. One
// event is shared by every channel of a cluster and so by several threads at once: the three
// parts that change after publication (the timestamp, a frame's Arbitrary value and the
// processing flags) are relaxed atomics in every implementation, so any thread may read and
// write them; everything else is written before publication and only read afterwards.
class NetworkEvent : public Core::Object {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(NetworkEvent); }
	const void* GetMostDerived() const override { return this; }

	// A new event of the same concrete kind with the same content (identifiers and payload
	// storage shared, not copied); its processing flags start cleared.
	virtual std::shared_ptr<NetworkEvent> Clone() const = 0;
	// When the event was observed; 0 means not stamped yet.
	virtual Runtime::Timestamp Timestamp() const = 0;
	virtual void SetTimestamp(Runtime::Timestamp timestamp) = 0;
	// The source that produced the event, or empty.
	virtual std::shared_ptr<SourceIdentifier> GetSource() const = 0;
	// The network of that source on which the event was seen, or empty.
	virtual std::shared_ptr<NetworkIdentifier> GetNetwork() const = 0;
	// Whether the event counts as "traffic" for the purposes of statistics reporting, i.e. for
	// the Channel's "total traffic" counter: true for frames, false for the other events.
	virtual bool CountsAsTraffic() const = 0;

	Runtime::ProcessingFlags GetProcessingFlags() const noexcept {
		return static_cast<Runtime::ProcessingFlags>(processingFlags.load(std::memory_order_relaxed));
	}
	// One atomic read-modify-write: the flags become (flags AND NOT clear) OR set (a flag in both
	// ends up set); returns the flags as they were before.
	Runtime::ProcessingFlags SetProcessingFlags(Runtime::ProcessingFlags set,
	                                            Runtime::ProcessingFlags clear = Runtime::ProcessingFlags::NONE) noexcept {
		const auto s = static_cast<uint8_t>(set);
		const auto c = static_cast<uint8_t>(clear);
		uint8_t old = processingFlags.load(std::memory_order_relaxed);
		while (!processingFlags.compare_exchange_weak(old, static_cast<uint8_t>((old & ~c) | s), std::memory_order_relaxed))
			;
		return static_cast<Runtime::ProcessingFlags>(old);
	}

	// Which interfaces of the frame model the event implements; set by the interfaces' own
	// constructors, so InterfaceCast below is a checked cast without RTTI.
	enum InterfaceBits : uint16_t {
		FrameBit = 1u << 0,
		CANFrameBit = 1u << 1,
		EthernetFrameBit = 1u << 2,
		FlexRayFrameBit = 1u << 3,
		ConfirmationBit = 1u << 4,
		CANConfirmationBit = 1u << 5,
		EthernetConfirmationBit = 1u << 6,
		CANErrorCountsEventBit = 1u << 7,
		FlexRayTransmitBufferUpdateBit = 1u << 8,
		SimResetEventBit = 1u << 9,
	};
	uint16_t Interfaces() const noexcept { return interfaces; }

protected:
	NetworkEvent() noexcept = default;
	// Copies take no flags: the flags are not part of the event's content.
	NetworkEvent(const NetworkEvent&) noexcept : Core::Object() {}
	NetworkEvent& operator=(const NetworkEvent&) noexcept { return *this; }

	void AddInterface(uint16_t bit) noexcept { interfaces = static_cast<uint16_t>(interfaces | bit); }

private:
	std::atomic<uint8_t> processingFlags{0};
	uint16_t interfaces = 0;
};

// The event as the frame-model interface T (Frame, CANFrame, EthernetFrame, FlexRayFrame,
// Confirmation, CANConfirmation, EthernetConfirmation, CANErrorCountsEvent,
// FlexRayTransmitBufferUpdate, SimResetEvent), or null when it is none or is null. A check of
// one member: use it on hot paths instead of dynamic_cast.
template <typename T>
const T* InterfaceCast(const NetworkEvent* event) noexcept {
	return event && (event->Interfaces() & T::InterfaceBit) ? static_cast<const T*>(event) : nullptr;
}
template <typename T>
T* InterfaceCast(NetworkEvent* event) noexcept {
	return event && (event->Interfaces() & T::InterfaceBit) ? static_cast<T*>(event) : nullptr;
}
template <typename T>
std::shared_ptr<T> InterfaceCast(const std::shared_ptr<NetworkEvent>& event) noexcept {
	return event && (event->Interfaces() & T::InterfaceBit) ? std::static_pointer_cast<T>(event) : nullptr;
}

// A timestamp that any thread may read and write (relaxed), copyable as a value.
class AtomicTimestamp {
public:
	AtomicTimestamp() noexcept = default;
	explicit AtomicTimestamp(Runtime::Timestamp t) noexcept : nanos(t.NanosSince1Jan2007().count()) {}
	AtomicTimestamp(const AtomicTimestamp& other) noexcept : nanos(other.nanos.load(std::memory_order_relaxed)) {}
	AtomicTimestamp& operator=(const AtomicTimestamp& other) noexcept {
		nanos.store(other.nanos.load(std::memory_order_relaxed), std::memory_order_relaxed);
		return *this;
	}

	Runtime::Timestamp Load() const noexcept {
		return Runtime::Timestamp(std::chrono::nanoseconds(nanos.load(std::memory_order_relaxed)));
	}
	void Store(Runtime::Timestamp t) noexcept { nanos.store(t.NanosSince1Jan2007().count(), std::memory_order_relaxed); }

private:
	std::atomic<int64_t> nanos{0};
};

// A frame's Arbitrary value that any thread may read and write (relaxed), copyable as a value.
class AtomicArbitrary {
public:
	AtomicArbitrary() noexcept = default;
	explicit AtomicArbitrary(uint16_t v) noexcept : value(v) {}
	AtomicArbitrary(const AtomicArbitrary& other) noexcept : value(other.value.load(std::memory_order_relaxed)) {}
	AtomicArbitrary& operator=(const AtomicArbitrary& other) noexcept {
		value.store(other.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
		return *this;
	}

	uint16_t Load() const noexcept { return value.load(std::memory_order_relaxed); }
	void Store(uint16_t v) noexcept { value.store(v, std::memory_order_relaxed); }

private:
	std::atomic<uint16_t> value{0};
};

} // namespace Frames
