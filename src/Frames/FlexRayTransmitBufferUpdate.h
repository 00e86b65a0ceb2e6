#pragma once

#include "Core/BytesView.h"
#include "Frames/FrameType.h"
#include "Frames/NetworkEvent.h"

#include <cstdint>
#include <memory>
#include <typeinfo>

namespace Frames {

class SourceIdentifier;
class NetworkIdentifier;

// Transmitted onto a FlexRayChannel when a Controller updates its transmit buffer.
//
// This way, any physical FrameSources can update their internal transmit buffers as necessary
// to create this traffic on the physical bus when the time comes. Never counts as traffic.
class FlexRayTransmitBufferUpdate : public NetworkEvent {
public:
	static constexpr uint16_t InterfaceBit = FlexRayTransmitBufferUpdateBit;

	// How the controller uses the buffer.
	enum class Mode : uint8_t { OneShot = 0, Continuous = 1, FIFO = 2, Clear = 3 };

	const std::type_info& GetTypeInfo() const override { return typeid(FlexRayTransmitBufferUpdate); }
	const void* GetMostDerived() const override { return this; }

	bool CountsAsTraffic() const override { return false; }

	virtual uint8_t BaseCycle() const = 0;
	virtual uint8_t CycleRepetition() const = 0;
	virtual uint16_t SlotID() const = 0;
	virtual Mode GetMode() const = 0;
	virtual FlexRayChannel Channel() const = 0;
	virtual bool IsDynamic() const = 0;
	virtual bool IsKeySlot() const = 0;
	virtual bool IsSync() const = 0;
	virtual bool IsStartup() const = 0;
	virtual bool IsNetworkManagementFrame() const = 0;
	// The payload to send; the view shares ownership of its bytes.
	virtual Core::BytesView Data() const = 0;
	// Returns true if the given FlexRayTransmitBufferUpdate would use the same message buffer as
	// the current FlexRayTransmitBufferUpdate would: equal base cycles, cycle repetitions and
	// slot IDs, and equal channels or either of them AB.
	virtual bool Matches(const FlexRayTransmitBufferUpdate& other) const;

	static std::shared_ptr<FlexRayTransmitBufferUpdate> New(Core::BytesView data, Runtime::Timestamp timestamp,
	                                                        std::shared_ptr<SourceIdentifier> source,
	                                                        std::shared_ptr<NetworkIdentifier> network, uint8_t baseCycle,
	                                                        uint8_t cycleRepetition, Mode mode, FlexRayChannel channel,
	                                                        uint16_t slotId, bool dynamic = false,
	                                                        bool networkManagement = false, bool keySlot = false,
	                                                        bool sync = false, bool startup = false);

protected:
	FlexRayTransmitBufferUpdate() noexcept { AddInterface(FlexRayTransmitBufferUpdateBit); }
};

} // namespace Frames
