#include "Communication/TDataPoint.h"
#include "Runtime/FieldNames.h"

namespace Communication {

namespace {

namespace Tags = Runtime::FieldNames;
using AttributeRecord = Runtime::Point::AttributeRecord;

const Core::Tag MtypeTag{"Mtype"};
const Core::Tag T_SATag{"T_SA"};
const Core::Tag T_TATag{"T_TA"};
const Core::Tag T_TAtypeTag{"T_TAtype"};
const Core::Tag T_AETag{"T_AE"};
const Core::Tag N_ResultTag{"N_Result"};

std::string Hex(uint16_t value) { return Core::Numeric(value).ToString(Core::Numeric::RenderingHint::HexUppercase); }

class TDataPointImpl final : public TDataPoint {
public:
	TDataPointImpl(Direction direction, const std::shared_ptr<Controller>& controller,
	               const std::shared_ptr<Runtime::Traceable>& traceable, MessageType m, uint16_t sa, uint16_t ta,
	               uint8_t taType, std::optional<uint16_t> ae, Core::BytesView data, std::optional<uint8_t> result)
	    : TDataPoint(direction, Runtime::PointLevel::NetworkPDU, traceable, controller, std::move(data)), mtype(m),
	      sa(sa), ta(ta), taType(taType), ae(ae), result(result) {}

	void GetAvailableAttributes(AttributeMap& out) const override {
		CommunicationPoint::GetAvailableAttributes(out);
		const auto inheritable = AttributeRecord::MakeBuiltIn(true);
		out[Tags::Payload] = inheritable;
		out[Tags::ShortName] = AttributeRecord::MakeBuiltIn(false);
		for (const auto* tag : {&MtypeTag, &T_SATag, &T_TATag, &T_TAtypeTag})
			out[*tag] = inheritable;
		if (ae)
			out[T_AETag] = inheritable;
		if (result)
			out[N_ResultTag] = inheritable;
		out[Tags::Header] = inheritable;
	}
	using TDataPoint::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == MtypeTag) {
			if (mtype == MessageType::Diagnostics)
				return Runtime::Value("Diagnostics");
			if (mtype == MessageType::RemoteDiagnostics)
				return Runtime::Value("Remote Diagnostics");
			return Runtime::Value(Core::Numeric(uint8_t(mtype)));
		}
		if (type == T_SATag)
			return Runtime::Value(Core::Numeric(sa));
		if (type == T_TATag)
			return Runtime::Value(Core::Numeric(ta));
		if (type == T_TAtypeTag)
			return Runtime::Value(Core::Numeric(taType));
		if (type == T_AETag && ae)
			return Runtime::Value(Core::Numeric(*ae));
		if (type == N_ResultTag && result)
			return Runtime::Value(Core::Numeric(*result));
		if (type == Tags::Header)
			return Runtime::Value(Hex(sa) + " => " + Hex(ta));
		return PDUPoint::GetAttribute(type);
	}

	MessageType Mtype() const override { return mtype; }
	uint16_t T_SA() const override { return sa; }
	uint16_t T_TA() const override { return ta; }
	uint8_t T_TAtype() const override { return taType; }
	const std::optional<uint16_t>& T_AE() const override { return ae; }
	const std::optional<uint8_t>& N_Result() const override { return result; }

private:
	const MessageType mtype;
	const uint16_t sa, ta;
	const uint8_t taType;
	const std::optional<uint16_t> ae;
	const std::optional<uint8_t> result;
};

} // namespace

Runtime::Consuming<TDataPoint> TDataPoint::New(Direction direction,
                                               const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
                                               const std::shared_ptr<Controller>& controller,
                                               const std::shared_ptr<Runtime::Traceable>& traceable, MessageType Mtype,
                                               uint16_t T_SA, uint16_t T_TA, uint8_t T_TAtype,
                                               std::optional<uint16_t> T_AE, Core::BytesView T_Data,
                                               std::optional<uint8_t> N_Result) {
	Runtime::Consuming<TDataPoint> point(std::make_shared<TDataPointImpl>(
	    direction, controller, traceable, Mtype, T_SA, T_TA, T_TAtype, T_AE, std::move(T_Data), N_Result));
	point->LinkUpstream(upstreamPoints, true);
	return point;
}

} // namespace Communication
