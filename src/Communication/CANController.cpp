#include "Communication/CANController.h"

#include "Communication/CANConnector.h"
#include "Communication/CANDiscoveryProcessor.h"
#include "Communication/ControllerBase.h"
#include "Communication/ISO11898/ISO11898_1Interface.h"
#include "Core/Numeric.h"
#include "Frames/CANDriver.h"
#include "Frames/CANFrame.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/Confirmation.h"

#include <cstdio>
#include <string>

namespace Communication {

namespace {

std::string LowerHex(uint32_t value) {
	char text[12];
	std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(value));
	return text;
}

class CANControllerImpl final
    : public ControllerBase<CANController, CANConnector, Frames::CANDriver, CANDiscoveryProcessor> {
public:
	CANControllerImpl() = default;
	explicit CANControllerImpl(const Configuration& config) : ControllerBase(config) {}

	// Drops malformed CAN frames with one warning line; forwards everything else. Validation
	// reads only the frame's getters and allocates nothing unless it writes a line.
	void SubmitEvent(const Event& event) override {
		if (!event) {
			Core::Log("CANController").w() << ID() << " dropped empty event";
			return;
		}
		if (const auto* frame = Frames::InterfaceCast<Frames::CANFrame>(event.get()))
			if (!Valid(*frame))
				return;
		Forward(event);
	}

	std::shared_ptr<ISO11898::ISO11898_1Interface> NewISO11898_1Interface() override;

	std::shared_ptr<Frames::CANDriver> Driver() const override { return HeldDriver(); }

private:
	bool Valid(const Frames::CANFrame& frame) const {
		const bool fd = frame.IsCANFD();
		const uint32_t arbID = frame.ArbID();
		const uint8_t dlc = frame.DLC();
		const std::size_t n = frame.Data().size();
		if (fd && frame.IsRemote())
			return Drop(" dropped CAN FD RTR frame (impossible configuration)");
		if (frame.IsExtended()) {
			if (arbID > 0x1FFFFFFF)
				return Drop(" dropped Extended CAN frame with >29-bit ArbID 0x", LowerHex(arbID));
		} else if (arbID > 0x7FF) {
			return Drop(" dropped Standard CAN frame with >11-bit ArbID 0x", LowerHex(arbID));
		}
		if (dlc > 15)
			return Drop(" dropped CAN frame with >4-bit DLC 0x", LowerHex(dlc));
		if (dlc != 0 && Frames::CANFrameBuilder::CAN_DLCToDL(dlc, true) < n)
			return Drop(" dropped CAN frame where the DLC 0x",
			            Core::Numeric(dlc).ToString(Core::Numeric::RenderingHint::HexUppercase), " would truncate the ", n,
			            " bytes of data");
		if (fd && n > 64)
			return Drop(" dropped CAN FD frame with ", n, " bytes of data, only 64 are allowed");
		if (fd && n > 8 && Frames::CANFrameBuilder::CAN_DLCToDL(Frames::CANFrameBuilder::CAN_DLToDLC(n, true), true) != n)
			return Drop(" dropped CAN FD frame with ", n, " bytes of data, it must be padded");
		if (!fd && n > 8)
			return Drop(" dropped CAN 2.0 frame with ", n, " bytes of data, only 8 are allowed");
		return true;
	}

	// Writes the warning line of a dropped frame (the controller's ID, then the parts); false.
	template <typename... Parts>
	bool Drop(const Parts&... parts) const {
		Core::Log log("CANController");
		auto& line = log.w() << ID();
		(line << ... << parts);
		return false;
	}
};

// The ISO 11898-1 service of one controller: requests become frames the controller submits
// (and validates); every CAN frame the controller observes is indicated, every CAN confirmation
// reported (Transmitted as Complete, anything else as Aborted), without filtering. Raised on
// the observing thread.
class ISO11898_1Impl final : public ISO11898::ISO11898_1Interface {
public:
	explicit ISO11898_1Impl(std::shared_ptr<CANControllerImpl> c) : controller(std::move(c)) {
		// The handler never outlives this object: its handle is dropped first in the destructor.
		handle = controller->OnEvent().Add([this](const Controller::Event& event) { return OnEvent(event); });
	}
	~ISO11898_1Impl() override { handle.reset(); }

	void L_Data_Request(uint32_t identifier, ISO11898::FrameFormats format, uint8_t dlc, Core::BytesView data) override {
		auto frame = std::make_shared<Frames::CANFrameBuilder>();
		frame->ArbIDSet(identifier, 0xFFFFFFFF);
		frame->ExtendedSet(ISO11898::FrameFormatIsExtended(format), true);
		frame->CANFDSet(ISO11898::FrameFormatIsCANFD(format), true);
		frame->DLCSet(dlc, 0xFF);
		frame->DataSet(data);
		controller->SubmitEvent(frame);
	}

private:
	Connector::IngressActions OnEvent(const Controller::Event& event) {
		if (auto* frame = Frames::InterfaceCast<Frames::CANFrame>(event.get())) {
			L_Data_Indication(frame->ArbID(), ISO11898::MakeFrameFormat(frame->IsCANFD(), frame->IsExtended()),
			                  frame->DLC(), frame->Data());
			return Connector::IngressActions::Received;
		}
		if (auto* confirmation = Frames::InterfaceCast<Frames::CANConfirmation>(event.get())) {
			// A confirmation without its frame names no identifier: there is nothing to report.
			if (const auto& confirmed = confirmation->CANFrame())
				L_Data_Confirm(confirmed->ArbID(), confirmation->Status() == Frames::CANDriver::TxStatus::Transmitted
				                                       ? ISO11898::TransferStatuses::Complete
				                                       : ISO11898::TransferStatuses::Aborted);
		}
		return Connector::IngressActions::Ignored;
	}

	std::shared_ptr<CANControllerImpl> controller;
	Core::CallbackHandle handle;
};

std::shared_ptr<ISO11898::ISO11898_1Interface> CANControllerImpl::NewISO11898_1Interface() {
	return std::make_shared<ISO11898_1Impl>(
	    std::static_pointer_cast<CANControllerImpl>(std::static_pointer_cast<Runtime::Component>(shared_from_this())));
}

} // namespace

std::shared_ptr<CANController> CANController::New(const Configuration& config) {
	return std::make_shared<CANControllerImpl>(config);
}

} // namespace Communication
