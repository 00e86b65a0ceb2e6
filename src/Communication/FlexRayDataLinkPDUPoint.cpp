#include "Communication/FlexRayDataLinkPDUPoint.h"

#include "Frames/FlexRayFrame.h"
#include "Runtime/FieldNames.h"

#include <stdexcept>

namespace Communication {

namespace {

namespace Tags = Runtime::FieldNames;

Runtime::Value Number(int32_t value) { return Runtime::Value(Core::Numeric(value)); }
Runtime::Value Flag(bool value) { return Number(value ? 1 : 0); }

class FlexRayDataLinkPDUPointImpl final : public FlexRayDataLinkPDUPoint {
public:
	FlexRayDataLinkPDUPointImpl(const std::shared_ptr<Controller>& controller, std::shared_ptr<Frames::FlexRayFrame> f)
	    : FlexRayDataLinkPDUPoint(controller, f->Data()), frame(std::move(f)) {
		TimestampSet(frame->Timestamp());
	}

	void GetAvailableAttributes(AttributeMap& out) const override {
		CommunicationPoint::GetAvailableAttributes(out);
		const auto builtIn = AttributeRecord::MakeBuiltIn(true);
		for (const auto* tag :
		     {&Tags::Payload, &Tags::Confirmation, &Tags::WireType, &Tags::Cycle, &Tags::SlotID, &Tags::TSSLen,
		      &Tags::FrameLen, &Tags::Symbol, &Tags::HeaderCRCStatus, &Tags::HeaderCRC, &Tags::CRCStatus,
		      &Tags::FrameCRC, &Tags::Channel, &Tags::IsNullFrame, &Tags::ReservedBit, &Tags::PayloadPreamble,
		      &Tags::IsSyncFrame, &Tags::IsStartupFrame, &Tags::IsDynamicFrame})
			out[*tag] = builtIn;
		auto header = builtIn;
		header.AliasTo = Tags::Cycle;
		out[Tags::Header] = header;
	}
	using FlexRayDataLinkPDUPoint::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		const auto& f = *frame;
		if (type == Tags::WireType)
			return Number(static_cast<int32_t>(Frames::FrameType::FlexRay));
		if (type == Tags::Cycle || type == Tags::Header)
			return Runtime::Value(Core::Numeric(f.GetCycle()));
		if (type == Tags::SlotID)
			return Runtime::Value(Core::Numeric(f.GetSlotID()));
		if (type == Tags::TSSLen)
			return Runtime::Value(Core::Numeric(f.GetTSSLen()));
		if (type == Tags::FrameLen)
			return Runtime::Value(Core::Numeric(f.GetFrameLen()));
		if (type == Tags::Symbol)
			return Number(static_cast<int32_t>(f.GetSymbol()));
		if (type == Tags::HeaderCRCStatus)
			return Number(static_cast<int32_t>(f.GetHeaderCRCStatus()));
		if (type == Tags::HeaderCRC)
			return Runtime::Value(Core::Numeric(f.GetHeaderCRC()));
		if (type == Tags::CRCStatus)
			return Number(static_cast<int32_t>(f.GetCRCStatus()));
		if (type == Tags::FrameCRC)
			return Runtime::Value(Core::Numeric(f.GetFrameCRC()));
		if (type == Tags::Channel)
			return Number(static_cast<int32_t>(f.GetChannel()));
		if (type == Tags::IsNullFrame)
			return Flag(f.GetIsNullFrame());
		if (type == Tags::ReservedBit)
			return Flag(f.GetReservedBit());
		if (type == Tags::PayloadPreamble)
			return Flag(f.GetPayloadPreamble());
		if (type == Tags::IsSyncFrame)
			return Flag(f.GetIsSyncFrame());
		if (type == Tags::IsStartupFrame)
			return Flag(f.GetIsStartupFrame());
		if (type == Tags::IsDynamicFrame)
			return Flag(f.GetIsDynamicFrame());
		return DataLinkPDUPoint::GetAttribute(type);
	}

	std::shared_ptr<Frames::Frame> Frame() const override { return frame; }
	const Frames::FlexRayFrame& ReceivedFrame() const noexcept override { return *frame; }

private:
	const std::shared_ptr<Frames::FlexRayFrame> frame;
};

} // namespace

Runtime::Consuming<FlexRayDataLinkPDUPoint> FlexRayDataLinkPDUPoint::New(const std::shared_ptr<Controller>& controller,
                                                                         const std::shared_ptr<Frames::FlexRayFrame>& frame) {
	if (!frame)
		throw std::invalid_argument("FlexRayDataLinkPDUPoint::New needs a frame");
	return Runtime::Consuming<FlexRayDataLinkPDUPoint>(std::make_shared<FlexRayDataLinkPDUPointImpl>(controller, frame));
}

} // namespace Communication
