#pragma once

#include "Core/BytesView.h"
#include "Frames/FrameType.h"
#include "Frames/NetworkEvent.h"

#include <cstdint>
#include <typeinfo>

namespace Frames {

// Represents the basis of a physical communication frame: a network event of one bus type with
// bytes. The bus type decides the interface: a frame whose GetType is CAN implements CANFrame,
// FlexRay FlexRayFrame, Ethernet EthernetFrame; any other type is a plain Frame. Consumers look
// at GetType and then cast (InterfaceCast): a plain frame may claim any type.
class Frame : public NetworkEvent {
public:
	static constexpr uint16_t InterfaceBit = FrameBit;

	const std::type_info& GetTypeInfo() const override { return typeid(Frame); }
	const void* GetMostDerived() const override { return this; }

	bool CountsAsTraffic() const override { return true; }

	// The frame's bytes: the payload of a CAN or FlexRay frame, the whole frame from the
	// destination MAC address on for Ethernet. The view shares ownership of the bytes: it stays
	// valid, and shows the same bytes, whatever happens to the frame afterwards.
	virtual Core::BytesView Data() const = 0;
	virtual FrameType GetType() const = 0;
	// A value that travels with the frame, uninterpreted here (a channel writes its submission
	// number into it).
	virtual void SetArbitrary(uint16_t arbitrary) = 0;
	virtual uint16_t Arbitrary() const = 0;

protected:
	Frame() noexcept { AddInterface(FrameBit); }
	Frame(const Frame& other) noexcept : NetworkEvent(other) { AddInterface(FrameBit); }
	Frame& operator=(const Frame&) noexcept { return *this; }
};

} // namespace Frames
