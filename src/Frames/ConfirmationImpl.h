#pragma once

#include "Frames/Confirmation.h"

namespace Frames {

// What the two confirmation implementations share: the confirmed frame (shared with the
// submitter), the status and the timestamp. Interface is CANConfirmation or
// EthernetConfirmation, FrameT its frame interface, Status its driver's TxStatus.
template <typename Interface, typename FrameT, typename Status>
class ConfirmationOf : public Interface {
public:
	ConfirmationOf(std::shared_ptr<FrameT> frame, Status status) noexcept : frame(std::move(frame)), status(status) {}

	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return frame ? frame->GetSource() : nullptr; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return frame ? frame->GetNetwork() : nullptr; }

	std::shared_ptr<Frames::Frame> Frame() const override { return frame; }
	bool IsError() const override { return status != Status::Transmitted; }

protected:
	const std::shared_ptr<FrameT> frame;
	const Status status;
	AtomicTimestamp timestamp;
};

// The one implementation of CANConfirmation; reports CANConfirmation as its type.
class CANConfirmationImpl final : public ConfirmationOf<CANConfirmation, Frames::CANFrame, CANDriver::TxStatus> {
public:
	using ConfirmationOf::ConfirmationOf;

	std::shared_ptr<NetworkEvent> Clone() const override;
	const std::shared_ptr<Frames::CANFrame>& CANFrame() const override { return frame; }
	CANDriver::TxStatus Status() const override { return status; }
};

// The one implementation of EthernetConfirmation; reports EthernetConfirmation as its type.
class EthernetConfirmationImpl final
    : public ConfirmationOf<EthernetConfirmation, Frames::EthernetFrame, EthernetDriver::TxStatus> {
public:
	using ConfirmationOf::ConfirmationOf;

	std::shared_ptr<NetworkEvent> Clone() const override;
	const std::shared_ptr<Frames::EthernetFrame>& EthernetFrame() const override { return frame; }
	EthernetDriver::TxStatus Status() const override { return status; }
};

} // namespace Frames
