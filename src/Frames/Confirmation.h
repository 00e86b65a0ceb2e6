#pragma once

#include "Frames/CANDriver.h"
#include "Frames/CANFrame.h"
#include "Frames/EthernetDriver.h"
#include "Frames/EthernetFrame.h"
#include "Frames/NetworkEvent.h"

#include <memory>
#include <typeinfo>

namespace Frames {

class Frame;

// Represents the completion of a pending Frame forward/transmit. It holds the very frame object
// that was submitted (the stack matches confirmations by that identity), takes source and
// network from it, and never counts as traffic.
class Confirmation : public NetworkEvent {
public:
	static constexpr uint16_t InterfaceBit = ConfirmationBit;

	const std::type_info& GetTypeInfo() const override { return typeid(Confirmation); }
	const void* GetMostDerived() const override { return this; }

	bool CountsAsTraffic() const override { return false; }

	// The confirmed frame, or empty when the confirmation holds none.
	virtual std::shared_ptr<Frames::Frame> Frame() const = 0;
	// The transmission did not succeed.
	virtual bool IsError() const = 0;

protected:
	Confirmation() noexcept { AddInterface(ConfirmationBit); }
};

// Represents the completion of a pending CANFrame forward/transmit.
class CANConfirmation : public Confirmation {
public:
	static constexpr uint16_t InterfaceBit = CANConfirmationBit;

	const std::type_info& GetTypeInfo() const override { return typeid(CANConfirmation); }
	const void* GetMostDerived() const override { return this; }

	virtual const std::shared_ptr<Frames::CANFrame>& CANFrame() const = 0;
	virtual CANDriver::TxStatus Status() const = 0;

	// A new confirmation of the frame (taken over; may be empty) with the status (stored as
	// given, also outside the enumeration), timestamp 0 and cleared flags.
	static std::shared_ptr<CANConfirmation> New(std::shared_ptr<Frames::CANFrame> frame, CANDriver::TxStatus status);

protected:
	CANConfirmation() noexcept { AddInterface(CANConfirmationBit); }
};

// Represents the completion of a pending EthernetFrame forward/transmit.
class EthernetConfirmation : public Confirmation {
public:
	static constexpr uint16_t InterfaceBit = EthernetConfirmationBit;

	const std::type_info& GetTypeInfo() const override { return typeid(EthernetConfirmation); }
	const void* GetMostDerived() const override { return this; }

	virtual const std::shared_ptr<Frames::EthernetFrame>& EthernetFrame() const = 0;
	virtual EthernetDriver::TxStatus Status() const = 0;

	// As CANConfirmation::New, for an Ethernet frame.
	static std::shared_ptr<EthernetConfirmation> New(std::shared_ptr<Frames::EthernetFrame> frame,
	                                                 EthernetDriver::TxStatus status);

protected:
	EthernetConfirmation() noexcept { AddInterface(EthernetConfirmationBit); }
};

} // namespace Frames
