#include "Communication/ISignalGroupPoint.h"

#include "Communication/ISignalPoint.h"

#include "Core/ObjectLevels.h"
#include "Runtime/FieldNames.h"

#include <map>
#include <string>

namespace Communication {

namespace {

class ISignalGroupPointImpl final : public ISignalGroupPoint {
public:
	ISignalGroupPointImpl(Direction direction, const std::shared_ptr<Runtime::Traceable>& traceable, bool valid)
	    : ISignalGroupPoint(direction, Runtime::PointLevel(Runtime::PointLevel::Primary::Signal, 0), traceable),
	      valid(valid) {}

	const void* GetMostDerived() const override { return this; }
	bool Valid() const override { return valid; }

	void GetAvailableAttributes(AttributeMap& out) const override {
		Runtime::Point::GetAvailableAttributes(out);
		out[Runtime::FieldNames::Payload] = AttributeRecord::MakeBuiltIn(false);
		out[Runtime::FieldNames::Valid] = AttributeRecord::MakeBuiltIn(false);
	}
	using Runtime::Point::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Runtime::FieldNames::Valid)
			return Runtime::Value(Core::Numeric(int32_t{valid ? 1 : 0}));
		if (type == Runtime::FieldNames::Payload)
			if (auto text = MembersText())
				return Runtime::Value(std::move(*text));
		return Runtime::Point::GetAttribute(type);
	}

private:
	// "{ name: text, ... }" over the member points, or nothing without members.
	std::optional<std::string> MembersText() const {
		std::map<std::string, std::string> members;
		// A snapshot: the children are asked with no lock of this point held.
		for (const auto& child : Children()) {
			if (!child->IsObjectLevel(Core::ObjectLevel::RuntimePoint))
				continue;
			const auto& point = static_cast<const Runtime::Point&>(*child);
			auto name = point.GetAttributeString(Runtime::FieldNames::ShortName);
			if (!name)
				continue;
			auto text = MemberPayload(point);
			if (!text)
				continue;
			members[std::move(*name)] = std::move(*text);
		}
		if (members.empty())
			return std::nullopt;
		std::string text = "{";
		for (const auto& [name, value] : members) {
			text += ' ';
			text += name;
			text += ": ";
			text += value;
			text += ',';
		}
		text.back() = ' ';
		text += '}';
		return text;
	}

	// The member's "Payload" as GetAttributeString renders it ("---" without a text form), or
	// nothing when the member offers no "Payload" of its own. A signal point offers one exactly
	// when it holds a value, as an alias record with the default rendering; other points are
	// asked for their records.
	static std::optional<std::string> MemberPayload(const Runtime::Point& point) {
		auto hint = Core::Numeric::RenderingHint::Decimal;
		if (const auto* signal = dynamic_cast<const ISignalPoint*>(&point)) {
			if (!signal->PhysicalValue() && !signal->InternalValue())
				return std::nullopt;
			hint = Runtime::Point::AttributeRecord::MakeAlias(Runtime::FieldNames::Payload).RenderingHint;
		} else {
			auto records = point.GetAvailableAttributes();
			auto it = records.find(Runtime::FieldNames::Payload);
			if (it == records.end() || it->second.Inherited)
				return std::nullopt;
			hint = it->second.RenderingHint;
		}
		auto payload = point.GetAttribute(Runtime::FieldNames::Payload);
		if (const auto* number = payload.GetNumeric())
			return number->ToString(hint);
		if (const auto* string = payload.GetString())
			return *string;
		return std::string("---");
	}

	const bool valid;
};

} // namespace

Runtime::Point::Consuming<ISignalGroupPoint> ISignalGroupPoint::New(
    Direction direction, const std::shared_ptr<Runtime::Traceable>& traceable,
    const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints, bool valid) {
	Consuming<ISignalGroupPoint> point(std::make_shared<ISignalGroupPointImpl>(direction, traceable, valid));
	if (!upstreamPoints.empty())
		point->LinkUpstream(upstreamPoints, true);
	return point;
}

} // namespace Communication
