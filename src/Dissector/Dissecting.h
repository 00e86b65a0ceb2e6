#pragma once

#include "Core/BytesView.h"
#include "Core/Numeric.h"
#include "Core/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Frames {
class Frame;
}

namespace Dissector {

class Engine;
class FieldInstance;
class Hook;
class Protocol;
class ProtocolInstance;
class State;
class Tag;

// The working state of one dissection: the bytes, the bit position reached, the protocol
// instances made so far, per-protocol scratch states and a weak link to the engine whose hooks
// choose the next protocol. A run is used by one thread at a time; after its message has taken
// the protocol instances it only answers lookups.
class Dissecting : public Core::Object {
public:
	// A run over the frame's bytes (the frame list holds the frame) or over plain bytes (no
	// frames). Hooks are asked of the engine only when it is this library's engine.
	static std::shared_ptr<Dissecting> New(const std::shared_ptr<Engine>& engine,
	                                       const std::shared_ptr<Frames::Frame>& frame);
	static std::shared_ptr<Dissecting> New(const std::shared_ptr<Engine>& engine, const Core::BytesView& data);

	virtual void AddProtocolInstance(const std::shared_ptr<ProtocolInstance>& protocolInstance) = 0;
	virtual Core::Numeric CurrentBit() const = 0;
	// Stores the position as an unsigned 64-bit number; a negative, fractional or too large
	// value throws and leaves the position unchanged.
	virtual void SetCurrentBit(const Core::Numeric& bit) = 0;
	virtual void AdvanceCurrentBit(const Core::Numeric& amount) = 0;
	// Whether more than `more` bits lie between the position and the end of the data; false at
	// or past the end.
	virtual bool CheckSpaceLeft(const Core::Numeric& more) const = 0;
	virtual Core::BytesView CurrentData() const = 0;
	// The bits from the smaller to the larger bound (either order). Up to 64 bits: an unsigned
	// 64-bit number; wider: big-endian, byte-aligned ranges only, as a Bignum. Empty when the
	// range runs past the data or cannot be read.
	virtual std::optional<Core::Numeric> GetRangeValue(uint64_t bit_start, uint64_t bit_end,
	                                                   bool is_big_endian) const = 0;
	virtual void AddHook(const std::shared_ptr<Hook>& hook) = 0;
	virtual void RemoveHook(const std::shared_ptr<Hook>& hook) = 0;
	// Lookups walk the protocol instances newest first, so inner protocols hide outer ones.
	virtual std::optional<Core::Numeric> GetFieldValue(const Tag& tag) const = 0;
	virtual std::optional<Core::Numeric> GetFieldSize(const Tag& tag) const = 0;
	virtual std::optional<Core::Numeric> GetFieldStart(const Tag& tag) const = 0;
	virtual std::optional<Core::Numeric> GetFieldEnd(const Tag& tag) const = 0;
	virtual std::shared_ptr<const FieldInstance> GetFieldInstance(const Tag& field) const = 0;
	virtual const std::vector<std::shared_ptr<Frames::Frame>>& GetFrames() const = 0;
	// The protocol hooked at the location whose condition holds now; null when none. The run
	// refuses (with one log line) a protocol already in progress in this run and a chain deeper
	// than MaxChainDepth protocols.
	virtual Protocol* GetHijackingProtocol(const Tag& hijackLocation) = 0;
	virtual void SetMessageState(const void* protocol, std::unique_ptr<State> state) = 0;
	virtual State* GetMessageState(const void* protocol) const = 0;
	// Ends the run's dissecting life: drops the engine link and the states and hands out the
	// protocol instances, which the caller moves away.
	virtual std::vector<std::shared_ptr<ProtocolInstance>>& TakeProtocolInstances() = 0;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override { return this; }

	// Called when a protocol handed out by GetHijackingProtocol has finished its Dissect, so
	// that it may be chosen again later in the run. HandOver calls it.
	virtual void ProtocolDone(const Protocol* protocol) { (void)protocol; }

	static constexpr size_t MaxChainDepth = 32;
};

// Guards a run whose message may never be made: the run holds its instances and each instance
// holds the run, so unless Keep was called (a message took the instances) the list is taken and
// released when the guard ends, whatever way the dissection ended.
class ReleaseInstancesOnExit {
public:
	explicit ReleaseInstancesOnExit(Dissecting& run) noexcept : run(run) {}
	~ReleaseInstancesOnExit() {
		if (!kept) {
			auto released = std::move(run.TakeProtocolInstances());
			(void)released;
		}
	}
	ReleaseInstancesOnExit(const ReleaseInstancesOnExit&) = delete;
	ReleaseInstancesOnExit& operator=(const ReleaseInstancesOnExit&) = delete;

	void Keep() noexcept { kept = true; }

private:
	Dissecting& run;
	bool kept = false;
};

// Asks the run for the protocol hooked at the location and, when there is one, lets it
// dissect. The way protocols hand their payload on.
void HandOver(const std::shared_ptr<Dissecting>& run, const Tag& location);

} // namespace Dissector
