#pragma once
// The CAN driver of a virtual AUTOSAR Classic ECU, one module per element of the ECU
// configuration's repeated `Can` field (its position is the driver's global instance id). The
// driver checks its configuration, keeps its controllers and hardware objects and publishes the
// AUTOSAR Can API in its instance's CanLinkScope. It moves no traffic itself: the processor that
// runs the ECU's stack replaces the `Write` slot with its own function.
//
// Also defines the driver API's records and enumerations that the CAN interface shares with it.

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/Types.h"
#include "Runtime/Point.h"

#include <cstdint>
#include <memory>

namespace AUTOSAR::Classic {

class ECUConfiguration;

enum Can_ControllerStateType : uint8_t {
	CAN_CS_UNINIT = 0,
	CAN_CS_STARTED = 1,
	CAN_CS_STOPPED = 2,
	CAN_CS_SLEEP = 3,
};

// One frame handed to a driver's Write. The owners keep the memory behind `sdu` alive while the
// driver uses it (copies of the sender's PduInfoType owners and one more consumer of its point).
struct Can_PduType {
	uint32_t id = 0;
	uint8_t length = 0;
	uint8_t* sdu = nullptr;
	PduIdType swPduHandle = 0;
	std::weak_ptr<const void> WeakOwner;
	Runtime::Consuming<Runtime::Point> Point;
	std::shared_ptr<const void> Owner;
	// The index of the CAN driver instance the frame is written to.
	uint16_t driverIndex = 0;
};

class Can : public BSW {
public:
	// std::invalid_argument when the configuration was not made by ECUConfiguration::New.
	static std::shared_ptr<Can> New(const std::shared_ptr<ECUConfiguration>& config, uint8_t globalInstanceId);
};

} // namespace AUTOSAR::Classic
