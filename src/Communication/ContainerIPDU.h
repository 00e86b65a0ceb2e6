#pragma once

#include "Communication/PDU.h"
#include "Communication/PDUPoint.h"

#include <memory>
#include <vector>

namespace Communication {

class ContainerIPDU;
class ISignalIPDU;

// One occurrence in traffic of a container I-PDU: the whole container payload, unsplit, at the
// level InteractionPDU. The contained I-PDUs are unpacked by the simulated ECU's I-PDU
// multiplexer, not here.
class ContainerIPDUPoint : public PDUPoint {
public:
	static Consuming<ContainerIPDUPoint> New(Direction direction,
	                                         const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                         const std::shared_ptr<ContainerIPDU>& container, Core::BytesView data);

	const std::type_info& GetTypeInfo() const override { return typeid(ContainerIPDUPoint); }
	const void* GetMostDerived() const override { return this; }

protected:
	using PDUPoint::PDUPoint;
};

// A container I-PDU: an I-PDU whose payload carries other I-PDUs, placed by its contained PDU
// triggerings. It keeps the container's settings for the ECU configuration and makes its points;
// it never looks inside a payload. Any thread may call every operation.
class ContainerIPDU : public Runtime::ModelObject<ContainerIPDU, IPDU, Config::ContainerIPDU> {
public:
	static std::shared_ptr<ContainerIPDU> New(const Configuration& config);

	// A point holding data unchanged; std::bad_weak_ptr without a shared owner.
	virtual Runtime::Point::Consuming<ContainerIPDUPoint> NewPoint(
	    Runtime::Point::Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	    Core::BytesView data) = 0;

protected:
	using ModelObject::ModelObject;
};

// One occurrence in traffic of a multiplexed I-PDU: the whole payload and the selector value
// read from it when the point was made ("SelectorField"). Never changes once made.
class MultiplexedIPDUPoint : public PDUPoint {
public:
	static Consuming<MultiplexedIPDUPoint> New(Direction direction,
	                                           const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                           const std::shared_ptr<class MultiplexedIPDU>& multiplexedIPDU,
	                                           Core::BytesView data, uint16_t selectorFieldValue);

	const std::type_info& GetTypeInfo() const override { return typeid(MultiplexedIPDUPoint); }
	const void* GetMostDerived() const override { return this; }

	void GetAvailableAttributes(AttributeMap& out) const override;
	using PDUPoint::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override;

	virtual uint16_t SelectorFieldValue() const = 0;

protected:
	using PDUPoint::PDUPoint;
};

// A multiplexed I-PDU: a static part and dynamic parts, of which the selector field of a payload
// chooses one. It reads the selector when it makes a point and resolves its parts' I-PDUs on
// each call; the simulated ECU's I-PDU multiplexer unpacks the parts. The configuration is read
// afresh on each call, references are resolved after the lock is released. Any thread may call
// every operation.
class MultiplexedIPDU : public Runtime::ModelObject<MultiplexedIPDU, IPDU, Config::MultiplexedIPDU> {
public:
	static std::shared_ptr<MultiplexedIPDU> New(const Configuration& config);

	// A point with the selector read from data (the low 16 bits of the field). std::runtime_error
	// "Not enough data to decode selector field for " + ID when data is too short for the field;
	// std::bad_weak_ptr without a shared owner.
	virtual Runtime::Point::Consuming<MultiplexedIPDUPoint> NewPoint(
	    Runtime::Point::Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	    Core::BytesView data) = 0;
	// The static part's I-PDU; null without a reference. The resolver's errors for one that
	// does not name exactly one I-PDU with signals.
	virtual std::shared_ptr<ISignalIPDU> StaticPDU() const = 0;
	// The I-PDU of every dynamic part, in order; the first failing look-up fails the call.
	virtual std::vector<std::shared_ptr<ISignalIPDU>> DynamicPDUs() const = 0;

protected:
	using ModelObject::ModelObject;
};

// A named set of I-PDUs with signals (an AUTOSAR I-PDU group). It takes no part in traffic and
// resolves its I-PDUs anew on each call. Any thread may call every operation.
class ISignalIPDUGroup : public Runtime::ModelObject<ISignalIPDUGroup, Core::ResolverObject, Config::ISignalIPDUGroup> {
public:
	static std::shared_ptr<ISignalIPDUGroup> New(const Configuration& config);

	// The I-PDUs the references name that resolve, in order; a reference that names nothing or
	// several is logged under "Resolver" and left out; another class gives std::bad_cast.
	virtual std::vector<std::shared_ptr<ISignalIPDU>> ISignalIPDUs() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ContainerIPDU, Config::ContainerIPDU> containerIPDUSerializer{
    Core::SerializerKeys::Of("Communication::ContainerIPDU")};
inline const Core::Serializer<MultiplexedIPDU, Config::MultiplexedIPDU> multiplexedIPDUSerializer{
    Core::SerializerKeys::Of("Communication::MultiplexedIPDU")};
inline const Core::Serializer<ISignalIPDUGroup, Config::ISignalIPDUGroup> iSignalIPDUGroupSerializer{
    Core::SerializerKeys::Of("Communication::ISignalIPDUGroup")};

} // namespace Communication
