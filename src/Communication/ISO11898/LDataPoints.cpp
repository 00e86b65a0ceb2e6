#include "Communication/ISO11898/LDataPoints.h"
#include "Core/ObjectLevels.h"
#include "Runtime/FieldNames.h"

namespace Communication::ISO11898 {

namespace {

namespace Tags = Runtime::FieldNames;
using AttributeRecord = Runtime::Point::AttributeRecord;

Runtime::Value Flag(bool value) { return Runtime::Value(Core::Numeric(static_cast<int32_t>(value ? 1 : 0))); }

class LDataPointImpl final : public LDataPoint {
public:
	LDataPointImpl(Direction direction, const std::shared_ptr<Controller>& controller, uint32_t identifier,
	               FrameFormats format, uint8_t dlc, Core::BytesView data)
	    : LDataPoint(direction, Runtime::PointLevel::NetworkPDU, nullptr, controller, std::move(data)),
	      identifier(identifier), format(format), dlc(dlc) {}

	void GetAvailableAttributes(AttributeMap& out) const override {
		CommunicationPoint::GetAvailableAttributes(out);
		const auto inheritable = AttributeRecord::MakeBuiltIn(true);
		for (const auto* tag : {&Tags::Payload, &Tags::ArbID, &Tags::DLC, &Tags::IsCANFD, &Tags::IsExtended,
		                        &Tags::IsRemote, &Tags::WireType})
			out[*tag] = inheritable;
		out[Tags::ShortName] = AttributeRecord::MakeBuiltIn(false);
	}
	using LDataPoint::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Tags::ShortName)
			return Runtime::Value(std::string("ISO11898-1 L_Data.Indication"));
		if (type == Tags::ArbID)
			return Runtime::Value(Core::Numeric(identifier));
		if (type == Tags::DLC)
			return Runtime::Value(Core::Numeric(dlc));
		if (type == Tags::IsCANFD)
			return Flag(FrameFormatIsCANFD(format));
		if (type == Tags::IsExtended)
			return Flag(FrameFormatIsExtended(format));
		if (type == Tags::IsRemote)
			return Flag(false);
		if (type == Tags::WireType)
			return Runtime::Value(Core::Numeric(int32_t{2}));
		return PDUPoint::GetAttribute(type);
	}

	Interesting GetInteresting() const override { return Interesting::SuccessorsMayBe; }

	uint32_t Identifier() const override { return identifier; }
	FrameFormats Format() const override { return format; }
	uint8_t DLC() const override { return dlc; }

private:
	const uint32_t identifier;
	const FrameFormats format;
	const uint8_t dlc;
};

class LConfirmPointImpl final : public LConfirmPoint {
public:
	LConfirmPointImpl(Direction direction, const std::shared_ptr<Controller>& controller, uint32_t identifier,
	                  TransferStatuses status)
	    : LConfirmPoint(direction, Runtime::PointLevel::NetworkPDU, nullptr, controller), identifier(identifier),
	      status(status) {}

	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationLConfirmPoint; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationLConfirmPoint || LConfirmPoint::IsObjectLevel(level);
	}

	void GetAvailableAttributes(AttributeMap& out) const override {
		CommunicationPoint::GetAvailableAttributes(out);
		out[Tags::ArbID] = AttributeRecord::MakeBuiltIn(true);
		out[Tags::ShortName] = AttributeRecord::MakeBuiltIn(false);
	}
	using LConfirmPoint::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Tags::ShortName)
			return Runtime::Value(std::string("ISO11898-1 L_Data.Confirm"));
		if (type == Tags::ArbID)
			return Runtime::Value(Core::Numeric(identifier));
		return CommunicationPoint::GetAttribute(type);
	}

	Interesting GetInteresting() const override { return Interesting::SuccessorsMayBe; }

	uint32_t Identifier() const override { return identifier; }
	TransferStatuses TransferStatus() const override { return status; }

private:
	const uint32_t identifier;
	const TransferStatuses status;
};

// The new point in its consuming handle, linked to the upstream points and re-levelled from
// them (also when there are none, so the link strength is the direction's).
template <typename Interface, typename Impl, typename... Args>
Runtime::Consuming<Interface> NewPoint(const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
                                       Args&&... args) {
	Runtime::Consuming<Interface> point(std::make_shared<Impl>(std::forward<Args>(args)...));
	point->LinkUpstream(upstreamPoints, true);
	return point;
}

} // namespace

Runtime::Consuming<LDataPoint> LDataPoint::New(Direction direction,
                                               const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
                                               const std::shared_ptr<Controller>& controller, uint32_t identifier,
                                               FrameFormats format, uint8_t dlc, Core::BytesView data) {
	return NewPoint<LDataPoint, LDataPointImpl>(upstreamPoints, direction, controller, identifier, format, dlc,
	                                            std::move(data));
}

Runtime::Consuming<LConfirmPoint> LConfirmPoint::New(Direction direction,
                                                     const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
                                                     const std::shared_ptr<Controller>& controller,
                                                     uint32_t identifier, TransferStatuses transferStatus) {
	return NewPoint<LConfirmPoint, LConfirmPointImpl>(upstreamPoints, direction, controller, identifier,
	                                                  transferStatus);
}

} // namespace Communication::ISO11898
