#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/CANErrorCountsPoint.h"
#include "Communication/DataLinkEventPoint.h"
#include "Communication/DataLinkPDUPoint.h"
#include "Communication/FlexRayDataLinkPDUPoint.h"
#include "Core/Logger.h"
#include "Frames/CANErrorCountsEvent.h"
#include "Frames/CANFrame.h"
#include "Frames/FlexRayFrame.h"
#include "Frames/Frame.h"
#include "Frames/SimResetEvent.h"
#include "Runtime/FieldNames.h"

#include <stdexcept>

namespace Communication {

namespace {

Runtime::Value TimestampValue(Runtime::Timestamp t) {
	return Runtime::Value(Core::Numeric(static_cast<int64_t>(t.NanosSince1Jan2007().count())));
}

} // namespace

Runtime::Consuming<DataLinkPDUPoint> DataLinkPDUPoint::NewFromFrame(const std::shared_ptr<Controller>& controller,
                                                                    std::shared_ptr<Frames::Frame> frame,
                                                                    Direction direction) {
	Runtime::Consuming<DataLinkPDUPoint> point;
	if (!frame) {
		Core::Log("DataLinkPDUPoint").w() << "Called NewFromFrame with no Frames::Frame";
	} else {
		switch (frame->GetType().GetEnum()) {
		case Frames::FrameType::CAN:
			if (auto can = Frames::InterfaceCast<Frames::CANFrame>(frame))
				point = CANDataLinkPDUPoint::New(direction, controller, can);
			else
				Core::Log("DataLinkPDUPoint").w() << "Called NewFromFrame where FrameType == CAN but not a Frames::CANFrame";
			break;
		case Frames::FrameType::FlexRay:
			if (direction != Direction::Receive)
				throw std::runtime_error("Can't create a transmit point from a Frames::FlexRayFrame");
			if (auto flexRay = Frames::InterfaceCast<Frames::FlexRayFrame>(frame))
				point = FlexRayDataLinkPDUPoint::New(controller, flexRay);
			else
				Core::Log("DataLinkPDUPoint").w()
				    << "Called NewFromFrame where FrameType == FlexRay but not a Frames::FlexRayFrame";
			break;
		default:
			break;
		}
	}
	if (!point)
		point = Runtime::Consuming<DataLinkPDUPoint>(std::make_shared<GenericDataLinkPDUPoint>(frame, direction, controller));
	point->SetProcessingFlags(frame->GetProcessingFlags());
	return point;
}

GenericDataLinkPDUPoint::GenericDataLinkPDUPoint(std::shared_ptr<Frames::Frame> f, Direction direction,
                                                 const std::shared_ptr<Controller>& controller)
    : DataLinkPDUPoint(direction, Runtime::PointLevel::DataLinkPDU, nullptr, controller,
                       f ? f->Data() : Core::BytesView()),
      frame(std::move(f)) {
	if (!frame)
		throw std::runtime_error("Cannot create a DataLinkPDUPoint with an empty Frames::Frame");
	TimestampSet(frame->Timestamp());
}

void GenericDataLinkPDUPoint::GetAvailableAttributes(AttributeMap& out) const {
	DataLinkPDUPoint::GetAvailableAttributes(out);
	const auto builtIn = AttributeRecord::MakeBuiltIn(true);
	out[Runtime::FieldNames::Timestamp] = builtIn;
	out[Runtime::FieldNames::WireType] = builtIn;
}

Runtime::Value GenericDataLinkPDUPoint::GetAttribute(const Core::Tag& type) const {
	if (type == Runtime::FieldNames::Timestamp)
		return TimestampValue(frame->Timestamp());
	if (type == Runtime::FieldNames::WireType)
		return Runtime::Value(Core::Numeric(static_cast<int32_t>(frame->GetType().GetEnum())));
	return DataLinkPDUPoint::GetAttribute(type);
}

Runtime::Consuming<FramePoint> FramePoint::New(Direction direction, Core::BytesView payload,
                                               const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
                                               const std::shared_ptr<Controller>& controller,
                                               const std::weak_ptr<Runtime::Traceable>& traceable) {
	return Detail::NewLinkedPoint<FramePoint, FramePointBase<FramePoint>>(upstreamPoints, direction, std::move(payload),
	                                                                      controller, traceable);
}

DataLinkEventPoint::DataLinkEventPoint(std::shared_ptr<Frames::NetworkEvent> event, Direction direction,
                                       const std::shared_ptr<Controller>& controller, const char* emptyError)
    : CommunicationPoint(direction, Runtime::PointLevel::DataLinkPDU, nullptr, controller), networkEvent(std::move(event)) {
	if (!networkEvent)
		throw std::runtime_error(emptyError);
	TimestampSet(networkEvent->Timestamp());
}

void DataLinkEventPoint::AddPayloadRecord(AttributeMap& out) const {
	CommunicationPoint::GetAvailableAttributes(out);
	out[Runtime::FieldNames::Payload] = AttributeRecord::MakeBuiltIn(true);
}

Runtime::Consuming<DataLinkEventPoint> DataLinkEventPoint::NewFromEvent(const std::shared_ptr<Controller>& controller,
                                                                        const std::shared_ptr<Frames::NetworkEvent>& event) {
	if (auto counts = Frames::InterfaceCast<Frames::CANErrorCountsEvent>(event))
		return CANErrorCountsPoint::New(controller, counts);
	if (Frames::InterfaceCast<Frames::SimResetEvent>(event.get()))
		return Runtime::Consuming<DataLinkEventPoint>(
		    std::make_shared<SimResetEventPoint>(event, Direction::Receive, controller));
	return Runtime::Consuming<DataLinkEventPoint>(
	    std::make_shared<GenericDataLinkEventPoint>(event, Direction::Receive, controller));
}

GenericDataLinkEventPoint::GenericDataLinkEventPoint(std::shared_ptr<Frames::NetworkEvent> event, Direction direction,
                                                     const std::shared_ptr<Controller>& controller)
    : DataLinkEventPoint(std::move(event), direction, controller,
                         "Cannot create a DataLinkEventPoint with an empty Frames::NetworkEvent") {}

Runtime::Value GenericDataLinkEventPoint::GetAttribute(const Core::Tag& type) const {
	if (type == Runtime::FieldNames::Payload)
		return Runtime::Value("Network Event");
	return CommunicationPoint::GetAttribute(type);
}

SimResetEventPoint::SimResetEventPoint(std::shared_ptr<Frames::NetworkEvent> event, Direction direction,
                                       const std::shared_ptr<Controller>& controller)
    : DataLinkEventPoint(std::move(event), direction, controller,
                         "Cannot create a SimResetEventPoint with an empty Frames::NetworkEvent") {}

Runtime::Value SimResetEventPoint::GetAttribute(const Core::Tag& type) const {
	if (type == Runtime::FieldNames::Payload)
		return Runtime::Value("Simulation Reset");
	return CommunicationPoint::GetAttribute(type);
}

} // namespace Communication
