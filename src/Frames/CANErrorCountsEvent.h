#pragma once

#include "Frames/NetworkEvent.h"

#include <cstdint>
#include <memory>
#include <typeinfo>

namespace Frames {

class SourceIdentifier;
class NetworkIdentifier;

// The error state of a CAN controller.
enum class CANControllerState : uint8_t {
	ErrorActive = 0,  // both counters below 128 and not bus off
	ErrorPassive = 1, // a counter at 128 or above, not bus off
	BusOff = 2,       // the bus-off flag is set
};

// Get the correct CAN controller state for the given error counts. `tec` is the transmit error
// counter, and `rec` is the receive error counter: BusOff when busOff, whatever the counters;
// else ErrorPassive when either counter is 128 or more; else ErrorActive.
constexpr CANControllerState CANControllerStateFromErrorCounts(uint8_t tec, uint8_t rec, bool busOff) noexcept {
	if (busOff)
		return CANControllerState::BusOff;
	if ((tec | rec) & 0x80)
		return CANControllerState::ErrorPassive;
	return CANControllerState::ErrorActive;
}

// Some CAN controllers have an "error warning" threshold when either counter goes above 95.
// Since it is not a standardized error state, it is not reported as the controller state, but
// the value can be read here.
constexpr bool CANControllerIsErrorWarning(uint8_t tec, uint8_t rec) noexcept {
	return tec > 95 || rec > 95;
}

// Represents an event emitted onto the channel by a CAN Controller when its error counts
// change. It does not represent an event that would occur on a physical CAN bus, but is
// propagated for display reasons. Never counts as traffic.
class CANErrorCountsEvent : public NetworkEvent {
public:
	static constexpr uint16_t InterfaceBit = CANErrorCountsEventBit;

	const std::type_info& GetTypeInfo() const override { return typeid(CANErrorCountsEvent); }
	const void* GetMostDerived() const override { return this; }

	bool CountsAsTraffic() const override { return false; }

	virtual uint8_t TransmitErrorCount() const = 0;
	virtual uint8_t ReceiveErrorCount() const = 0;
	virtual bool BusOff() const = 0;

	// The error state of the CAN controller.
	CANControllerState ControllerState() const {
		return CANControllerStateFromErrorCounts(TransmitErrorCount(), ReceiveErrorCount(), BusOff());
	}
	bool ErrorWarning() const { return CANControllerIsErrorWarning(TransmitErrorCount(), ReceiveErrorCount()); }

	static std::shared_ptr<CANErrorCountsEvent> New(Runtime::Timestamp timestamp, std::shared_ptr<SourceIdentifier> source,
	                                                std::shared_ptr<NetworkIdentifier> network, uint8_t tec, uint8_t rec,
	                                                bool busOff);

protected:
	CANErrorCountsEvent() noexcept { AddInterface(CANErrorCountsEventBit); }
};

} // namespace Frames
