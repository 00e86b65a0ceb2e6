#pragma once

#include "Frames/Frame.h"

#include <cstdint>
#include <typeinfo>

namespace Frames {

// Represents a CAN communication frame (CAN and CAN FD). The frame does not check its own
// values: the CAN controller validates received frames.
class CANFrame : public Frame {
public:
	static constexpr uint16_t InterfaceBit = CANFrameBit;

	const std::type_info& GetTypeInfo() const override { return typeid(CANFrame); }
	const void* GetMostDerived() const override { return this; }

	// The arbitration identifier (11-bit or 29-bit).
	virtual uint32_t ArbID() const = 0;
	// The data length code (the 4-bit code, not a byte count).
	virtual uint8_t DLC() const = 0;
	virtual bool IsRemote() const = 0;
	// 29-bit identifier.
	virtual bool IsExtended() const = 0;
	virtual bool IsCANFD() const = 0;
	// CAN FD bit-rate switch.
	virtual bool BaudrateSwitch() const = 0;

protected:
	CANFrame() noexcept { AddInterface(CANFrameBit); }
	CANFrame(const CANFrame& other) noexcept : Frame(other) { AddInterface(CANFrameBit); }
	CANFrame& operator=(const CANFrame&) noexcept { return *this; }
};

} // namespace Frames
