#include "Communication/ISignalPoint.h"

#include "Runtime/FieldNames.h"
#include "Runtime/Unit.h"

namespace Communication {

namespace {

const Core::Tag PhysicalValueTag{"PhysicalValue"};
const Core::Tag InternalValueTag{"InternalValue"};

class ISignalPointImpl final : public ISignalPoint {
public:
	ISignalPointImpl(Direction direction, const std::shared_ptr<Runtime::Traceable>& traceable,
	                 const std::optional<Runtime::Value>& physicalValue, const std::shared_ptr<Runtime::Unit>& unit,
	                 const std::optional<Runtime::Value>& internalValue, bool valid)
	    : ISignalPoint(direction, Runtime::PointLevel(Runtime::PointLevel::Primary::Signal, 0), traceable), unit(unit),
	      physical(physicalValue), internal(internalValue), valid(valid) {}

	const void* GetMostDerived() const override { return this; }

	void GetAvailableAttributes(AttributeMap& out) const override {
		Runtime::Point::GetAvailableAttributes(out);
		if (internal)
			out[InternalValueTag] = AttributeRecord::MakeBuiltIn(false);
		if (physical)
			out[PhysicalValueTag] = AttributeRecord::MakeBuiltIn(false);
		if (physical)
			out[Runtime::FieldNames::Payload] = AttributeRecord::MakeAlias(PhysicalValueTag);
		else if (internal)
			out[Runtime::FieldNames::Payload] = AttributeRecord::MakeAlias(InternalValueTag);
		if (unit)
			out[Runtime::FieldNames::Units] = AttributeRecord::MakeBuiltIn(false);
		out[Runtime::FieldNames::Valid] = AttributeRecord::MakeBuiltIn(false);
	}
	using Runtime::Point::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Runtime::FieldNames::Payload) {
			if (physical)
				return *physical;
			if (internal)
				return *internal;
		} else if (type == PhysicalValueTag) {
			if (physical)
				return *physical;
		} else if (type == InternalValueTag) {
			if (internal)
				return *internal;
		} else if (type == Runtime::FieldNames::Units) {
			if (unit)
				return Runtime::Value(unit->DisplayName());
		} else if (type == Runtime::FieldNames::Valid) {
			return Runtime::Value(Core::Numeric(int32_t{valid ? 1 : 0}));
		}
		return Runtime::Point::GetAttribute(type);
	}

	bool Valid() const override { return valid; }
	const std::optional<Runtime::Value>& PhysicalValue() const override { return physical; }
	const std::optional<Runtime::Value>& InternalValue() const override { return internal; }
	std::string UnitString() const override { return unit ? unit->DisplayName() : std::string(); }
	const std::shared_ptr<Runtime::Unit>& Unit() const override { return unit; }

private:
	const std::shared_ptr<Runtime::Unit> unit;
	const std::optional<Runtime::Value> physical;
	const std::optional<Runtime::Value> internal;
	const bool valid;
};

} // namespace

Runtime::Point::Consuming<ISignalPoint> ISignalPoint::New(
    Direction direction, const std::shared_ptr<Runtime::Traceable>& traceable,
    const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
    const std::optional<Runtime::Value>& physicalValue, const std::shared_ptr<Runtime::Unit>& unit,
    const std::optional<Runtime::Value>& internalValue, bool valid) {
	Consuming<ISignalPoint> point(
	    std::make_shared<ISignalPointImpl>(direction, traceable, physicalValue, unit, internalValue, valid));
	if (!upstreamPoints.empty())
		point->LinkUpstream(upstreamPoints, true);
	return point;
}

} // namespace Communication
