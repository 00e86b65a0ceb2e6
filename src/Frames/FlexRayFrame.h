#pragma once

#include "Frames/Frame.h"

#include <cstdint>
#include <typeinfo>

namespace Frames {

// Represents a Flexray frame (or a symbol seen instead of one). The lengths are in whatever
// unit the producing source measures; the model only carries the numbers.
class FlexRayFrame : public Frame {
public:
	static constexpr uint16_t InterfaceBit = FlexRayFrameBit;

	const std::type_info& GetTypeInfo() const override { return typeid(FlexRayFrame); }
	const void* GetMostDerived() const override { return this; }

	virtual uint8_t GetCycle() const = 0;
	virtual uint16_t GetSlotID() const = 0;
	virtual double GetTSSLen() const = 0;
	virtual double GetFrameLen() const = 0;
	// The symbol seen instead of a frame; NONE for a frame.
	virtual FlexRaySymbol GetSymbol() const = 0;
	virtual FlexRayCRCStatus GetHeaderCRCStatus() const = 0;
	virtual uint16_t GetHeaderCRC() const = 0;
	virtual FlexRayCRCStatus GetCRCStatus() const = 0;
	virtual uint32_t GetFrameCRC() const = 0;
	virtual FlexRayChannel GetChannel() const = 0;
	virtual bool GetIsNullFrame() const = 0;
	virtual bool GetReservedBit() const = 0;
	virtual bool GetPayloadPreamble() const = 0;
	virtual bool GetIsSyncFrame() const = 0;
	virtual bool GetIsStartupFrame() const = 0;
	virtual bool GetIsDynamicFrame() const = 0;

protected:
	FlexRayFrame() noexcept { AddInterface(FlexRayFrameBit); }
	FlexRayFrame(const FlexRayFrame& other) noexcept : Frame(other) { AddInterface(FlexRayFrameBit); }
	FlexRayFrame& operator=(const FlexRayFrame&) noexcept { return *this; }
};

} // namespace Frames
