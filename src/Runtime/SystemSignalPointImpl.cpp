#include "Runtime/SystemSignalPointImpl.h"

#include "Runtime/FieldNames.h"
#include "Runtime/SystemSignal.h"

namespace Runtime {

namespace {
const Core::Tag PhysicalValueTag{"PhysicalValue"};
const Core::Tag InternalValueTag{"InternalValue"};
} // namespace

Consuming<SystemSignalPoint> SystemSignalPoint::New(const std::shared_ptr<SystemSignal>& systemSignal,
                                                    const std::optional<Value>& physicalValue,
                                                    const std::optional<Value>& internalValue, bool valid,
                                                    Runtime::Timestamp timestamp) {
	auto point = std::make_shared<SystemSignalPointImpl>(systemSignal, physicalValue, internalValue, valid);
	point->TimestampSet(timestamp);
	return Consuming<SystemSignalPoint>(std::move(point));
}

Consuming<SystemSignalPoint> SystemSignal::NewPoint(const std::optional<Value>& physicalValue,
                                                   const std::optional<Value>& internalValue, bool valid,
                                                   Timestamp timestamp) {
	auto self = std::static_pointer_cast<SystemSignal>(shared_from_this());
	return SystemSignalPoint::New(self, physicalValue, internalValue, valid, timestamp);
}

const std::type_info& SystemSignalPoint::GetTypeInfo() const {
	return typeid(SystemSignalPoint);
}

SystemSignalPointImpl::SystemSignalPointImpl(const std::shared_ptr<Runtime::Traceable>& signal,
                                             const std::optional<Value>& physicalValue,
                                             const std::optional<Value>& internalValue, bool valid)
    : SystemSignalPoint(Direction::Receive, PointLevel(PointLevel::Primary::Signal, 0), signal),
      physical(physicalValue), internal(internalValue), valid(valid) {}

// The internal value goes before the physical one.
SystemSignalPointImpl::~SystemSignalPointImpl() {
	internal.reset();
	physical.reset();
}

const void* SystemSignalPointImpl::GetMostDerived() const {
	return this;
}

void SystemSignalPointImpl::GetAvailableAttributes(AttributeMap& out) const {
	Point::GetAvailableAttributes(out);
	if (internal) {
		out[InternalValueTag] = AttributeRecord::MakeBuiltIn(false);
		if (!physical)
			out[FieldNames::Payload] = AttributeRecord::MakeAlias(InternalValueTag);
	}
	if (physical) {
		out[PhysicalValueTag] = AttributeRecord::MakeBuiltIn(false);
		out[FieldNames::Payload] = AttributeRecord::MakeAlias(PhysicalValueTag);
	}
}

Value SystemSignalPointImpl::GetAttribute(const Core::Tag& type) const {
	if (type == FieldNames::Payload) {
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
	}
	return Point::GetAttribute(type);
}

} // namespace Runtime
