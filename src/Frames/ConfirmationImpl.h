#pragma once

#include "Frames/Confirmation.h"

namespace Frames {

// The one implementation of CANConfirmation (Part 24.102); reports CANConfirmation as its type.
class CANConfirmationImpl final : public CANConfirmation {
public:
	CANConfirmationImpl(std::shared_ptr<Frames::CANFrame> frame, CANDriver::TxStatus status) noexcept
	    : frame(std::move(frame)), status(status) {}

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override;
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override;

	std::shared_ptr<Frames::Frame> Frame() const override { return frame; }
	bool IsError() const override { return status != CANDriver::TxStatus::Transmitted; }
	const std::shared_ptr<Frames::CANFrame>& CANFrame() const override { return frame; }
	CANDriver::TxStatus Status() const override { return status; }

private:
	const std::shared_ptr<Frames::CANFrame> frame;
	const CANDriver::TxStatus status;
	AtomicTimestamp timestamp;
};

// The one implementation of EthernetConfirmation; reports EthernetConfirmation as its type.
class EthernetConfirmationImpl final : public EthernetConfirmation {
public:
	EthernetConfirmationImpl(std::shared_ptr<Frames::EthernetFrame> frame, EthernetDriver::TxStatus status) noexcept
	    : frame(std::move(frame)), status(status) {}

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override;
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override;

	std::shared_ptr<Frames::Frame> Frame() const override { return frame; }
	bool IsError() const override { return status != EthernetDriver::TxStatus::Transmitted; }
	const std::shared_ptr<Frames::EthernetFrame>& EthernetFrame() const override { return frame; }
	EthernetDriver::TxStatus Status() const override { return status; }

private:
	const std::shared_ptr<Frames::EthernetFrame> frame;
	const EthernetDriver::TxStatus status;
	AtomicTimestamp timestamp;
};

} // namespace Frames
