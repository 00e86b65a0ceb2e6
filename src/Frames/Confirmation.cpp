#include "Frames/ConfirmationImpl.h"

#include "Frames/Identifier.h"

namespace Frames {

std::shared_ptr<CANConfirmation> CANConfirmation::New(std::shared_ptr<Frames::CANFrame> frame, CANDriver::TxStatus status) {
	return std::make_shared<CANConfirmationImpl>(std::move(frame), status);
}

std::shared_ptr<EthernetConfirmation> EthernetConfirmation::New(std::shared_ptr<Frames::EthernetFrame> frame,
                                                                EthernetDriver::TxStatus status) {
	return std::make_shared<EthernetConfirmationImpl>(std::move(frame), status);
}

std::shared_ptr<NetworkEvent> CANConfirmationImpl::Clone() const {
	auto copy = std::make_shared<CANConfirmationImpl>(frame, status);
	copy->SetTimestamp(Timestamp());
	return copy;
}

std::shared_ptr<SourceIdentifier> CANConfirmationImpl::GetSource() const {
	return frame ? frame->GetSource() : nullptr;
}

std::shared_ptr<NetworkIdentifier> CANConfirmationImpl::GetNetwork() const {
	return frame ? frame->GetNetwork() : nullptr;
}

std::shared_ptr<NetworkEvent> EthernetConfirmationImpl::Clone() const {
	auto copy = std::make_shared<EthernetConfirmationImpl>(frame, status);
	copy->SetTimestamp(Timestamp());
	return copy;
}

std::shared_ptr<SourceIdentifier> EthernetConfirmationImpl::GetSource() const {
	return frame ? frame->GetSource() : nullptr;
}

std::shared_ptr<NetworkIdentifier> EthernetConfirmationImpl::GetNetwork() const {
	return frame ? frame->GetNetwork() : nullptr;
}

} // namespace Frames
