#include "Communication/ISO11898/ISO11898_1Processor.h"
#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/DataLinkEventPoint.h"
#include "Communication/ISO11898/LDataPoints.h"
#include "Frames/CANFrame.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/Confirmation.h"
#include "Runtime/FieldNames.h"

#include <optional>

namespace Communication::ISO11898 {

namespace {

namespace Tags = Runtime::FieldNames;
using Direction = Runtime::Point::Direction;
using Level = Runtime::PointLevel;

template <typename T>
std::optional<T> OptionalNumber(const Runtime::Point& point, const Core::Tag& tag) {
	const auto value = point.GetAttribute(tag);
	if (const auto* number = value.GetNumeric())
		return number->To<T>();
	return std::nullopt;
}

bool IsCANWireType(const Runtime::Point& point) {
	const auto value = point.GetAttribute(Tags::WireType);
	const auto* number = value.GetNumeric();
	return number && *number == Core::Numeric(int32_t{2});
}

class ISO11898_1ProcessorImpl final : public ISO11898_1Processor {
public:
	SerializeResult Serialize() const override { return {}; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point)
			return false;
		const auto level = point->Level().primary;
		if (level != Level::DataLinkPDU && level != Level::NetworkPDU)
			return false;
		switch (point->PointDirection()) {
		case Direction::Transmit:
			if (auto* request = dynamic_cast<LDataPoint*>(point.Point().get()))
				return Request(point, *request);
			return false;
		case Direction::Receive:
			if (dynamic_cast<DataLinkPDUPoint*>(point.Point().get()))
				return ReceivedFrame(point);
			if (auto* indication = dynamic_cast<LDataPoint*>(point.Point().get())) {
				L_Data_Indication(indication->Identifier(), indication->Format(), indication->DLC(),
				                        indication->GetPayload());
				return true;
			}
			if (auto* event = dynamic_cast<DataLinkEventPoint*>(point.Point().get()))
				return Confirmed(point, *event);
			return false;
		}
		return false;
	}

	PriorityGroup GetPriorityGroup() const override { return PriorityGroup::Consumer; }

	void L_Data_Request(uint32_t identifier, FrameFormats format, uint8_t dlc, Core::BytesView data) override {
		OnPoint()(LDataPoint::New(Direction::Transmit, {}, nullptr, identifier, format, dlc, std::move(data)));
	}

private:
	bool ReceivedFrame(const Consuming& point) {
		if (point->Level().primary != Level::DataLinkPDU || !IsCANWireType(*point))
			return false;
		const auto arbID = point->GetAttribute(Tags::ArbID);
		const auto* arbIDNumber = arbID.GetNumeric();
		if (!arbIDNumber)
			return false;
		const auto identifier = arbIDNumber->To<uint32_t>();
		const bool extended = OptionalNumber<int32_t>(*point, Tags::IsExtended).value_or(0) > 0;
		const bool fd = OptionalNumber<int32_t>(*point, Tags::IsCANFD).value_or(0) > 0;
		const auto payloadValue = point->GetAttribute(Tags::Payload);
		const auto* payloadBytes = payloadValue.GetBytes();
		Core::BytesView payload = payloadBytes ? *payloadBytes : Core::BytesView();
		const auto dlc = OptionalNumber<uint8_t>(*point, Tags::DLC);
		// Throws "Invalid CAN Data Length " + n past 8 classical or 64 CAN FD bytes.
		const uint8_t code = dlc ? *dlc : Frames::CANFrameBuilder::CAN_DLToDLC(payload.size(), fd);
		OnPoint()(LDataPoint::New(Direction::Receive, {point.Point()}, nullptr, identifier,
		                                MakeFrameFormat(fd, extended), code, std::move(payload)));
		return true;
	}

	bool Confirmed(const Consuming& point, const DataLinkEventPoint& event) {
		if (point->Level().primary != Level::DataLinkPDU)
			return false;
		auto confirmation = std::dynamic_pointer_cast<Frames::CANConfirmation>(event.NetworkEvent());
		if (!confirmation || !confirmation->CANFrame())
			return false;
		const auto identifier = confirmation->CANFrame()->ArbID();
		const auto status = confirmation->Status() == Frames::CANDriver::TxStatus::Transmitted
		                        ? TransferStatuses::Complete
		                        : TransferStatuses::Aborted;
		OnPoint()(LConfirmPoint::New(Direction::Receive, {point.Point()}, nullptr, identifier, status));
		L_Data_Confirm(identifier, status);
		return true;
	}

	bool Request(const Consuming& point, const LDataPoint&) {
		if (point->Level().primary != Level::NetworkPDU || !IsCANWireType(*point))
			return false;
		OnPoint()(CANDataLinkPDUPoint::New(Direction::Transmit, nullptr, {point.Point()}));
		return true;
	}
};

} // namespace

std::shared_ptr<ISO11898_1Processor> ISO11898_1Processor::New() { return std::make_shared<ISO11898_1ProcessorImpl>(); }

} // namespace Communication::ISO11898
