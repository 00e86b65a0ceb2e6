#pragma once

#include "Frames/Driver.h"

#include <cstdint>
#include <optional>
#include <typeinfo>

namespace Frames {

// Represents the driver of one CAN network of a source. Its transmissions are confirmed with
// CANConfirmation events (CANConfirmation::New(frame, TxStatus)) raised on OnEvent.
class CANDriver : public Driver {
public:
	// The outcome of a CAN transmission as a driver reports it.
	enum class TxStatus : int32_t { Transmitted = 0, Aborted = 1, ArbitrationLost = 2 };

	const std::type_info& GetTypeInfo() const override { return typeid(CANDriver); }
	const void* GetMostDerived() const override { return this; }

	// The CAN FD bit rate in the unit of BaudRate, or nothing where the driver has none.
	virtual std::optional<uint64_t> FDBaudRate() const = 0;
};

} // namespace Frames
