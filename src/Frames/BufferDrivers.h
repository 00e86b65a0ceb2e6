#pragma once
// The drivers of a replayed capture: one per CAN, Ethernet or FlexRay network of the buffer.

#include "Core/Callback.h"
#include "Frames/CANDriver.h"
#include "Frames/EthernetDriver.h"
#include "Frames/FlexRayDriver.h"
#include "Frames/Identifier.h"

#include <memory>
#include <optional>

namespace Frames {

class BufferSource;

// The identifier of a buffer driver: the buffer's source identifier and the network's. Its text
// is the source's text, a blank and the network's Description ("trace.pcap Ethernet").
class BufferDriverIdentifier final : public DriverIdentifier {
public:
	BufferDriverIdentifier(std::shared_ptr<SourceIdentifier> source, std::shared_ptr<NetworkIdentifier> network)
	    : sourceIdentifier(std::move(source)), network(std::move(network)) {}

	std::string ToString() const override;
	// Equal to another buffer driver identifier whose source and network identifiers are equal.
	bool Equals(const Identifier& rhs) const override;
	std::string Description() const override { return network ? network->Description() : std::string(); }

private:
	const std::shared_ptr<SourceIdentifier> sourceIdentifier;
	const std::shared_ptr<NetworkIdentifier> network;
};

// Listen-only driver of one network of a replayed capture. It passes on every event the source
// replays whose Network equals its own (the very object the source raised), and at each loop of
// the source reports one SimResetEvent (timestamp 0). It transmits nothing: SubmitEvent answers
// Nop. Its handlers run on the thread of the source's replay step; the driver takes no lock.
// A driver outliving its source receives nothing more.
template <typename DriverT>
class BufferDriverBase : public DriverT {
public:
	// Throws "BufferDriverBase initialized with a bad WeakPtr" when the source is gone.
	BufferDriverBase(std::weak_ptr<BufferSource> source, std::shared_ptr<NetworkIdentifier> network);

	std::shared_ptr<DriverIdentifier> Identifier() const override { return identifier; }
	Driver::IngressResult SubmitEvent(const std::shared_ptr<NetworkEvent>&) override { return Driver::IngressResult::Nop; }
	uint64_t BaudRate() const override { return 0; }

private:
	const std::weak_ptr<BufferSource> source;
	const std::shared_ptr<NetworkIdentifier> network;
	std::shared_ptr<BufferDriverIdentifier> identifier;
	// Declared last, dropped first: the handlers stop before anything they use goes.
	Core::CallbackHandle frameRegistration;
	Core::CallbackHandle loopRegistration;
};

class BufferCANDriver final : public BufferDriverBase<CANDriver> {
public:
	using BufferDriverBase::BufferDriverBase;
	uint64_t BaudRate() const override { return 500000; }
	std::optional<uint64_t> FDBaudRate() const override { return 2000000; }
};

class BufferEthernetDriver final : public BufferDriverBase<EthernetDriver> {
public:
	using BufferDriverBase::BufferDriverBase;
	uint64_t BaudRate() const override { return 100000000; }
};

// Refuses every controller setting (the replay is listen-only); Start and Halt do nothing.
class BufferFlexRayDriver final : public BufferDriverBase<FlexRayDriver> {
public:
	using BufferDriverBase::BufferDriverBase;
	std::vector<CCConfigurationEntry> GetCCConfigurations() const override;
	void SetCCConfiguration(uint8_t, const FlexRayCCConfiguration&) override { throw RXOnlyControllerException(); }
	void Start(uint8_t) override {}
	void Halt(uint8_t) override {}
	bool GetStartWhenGoingOnline(uint8_t) const override { throw RXOnlyControllerException(); }
	void SetStartWhenGoingOnline(uint8_t, bool) override { throw RXOnlyControllerException(); }
	bool GetAllowColdstart(uint8_t) const override { throw RXOnlyControllerException(); }
	void SetAllowColdstart(uint8_t, bool) override { throw RXOnlyControllerException(); }
	bool GetWakeupBeforeStart(uint8_t) const override { throw RXOnlyControllerException(); }
	void SetWakeupBeforeStart(uint8_t, bool) override { throw RXOnlyControllerException(); }
};

extern template class BufferDriverBase<CANDriver>;
extern template class BufferDriverBase<EthernetDriver>;
extern template class BufferDriverBase<FlexRayDriver>;

} // namespace Frames
