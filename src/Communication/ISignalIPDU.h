#pragma once

#include "Communication/PDU.h"
#include "Communication/PDUPoint.h"
#include "Communication/SignalPacking.h"
#include "Runtime/EventEncoderDecoder.h"
#include "Runtime/EventPhysicalValueContainer.h"

#include <memory>
#include <optional>
#include <vector>

namespace Communication {

class IPDUTiming;
class ISignalIPDU;
class ISignalToIPDUMapping;

// The physical values of an I-PDU's signals as a run-time event carries them. Never changes.
class EventPhysicalValueContainer : public Runtime::EventPhysicalValueContainer {
public:
	explicit EventPhysicalValueContainer(SignalPacking::PhysicalValues values) : Values(std::move(values)) {}
	const SignalPacking::PhysicalValues Values;
};

// One occurrence in traffic of an I-PDU with signals: a PDU point of level SignalPDU whose
// traceable is the I-PDU and whose payload is the I-PDU's bytes, unchanged. Decoding them is
// the I-PDU's Decode.
class ISignalIPDUPoint : public PDUPoint {
public:
	// A point linked to the upstream points (their children when transmitting, their parents
	// when receiving) and re-levelled from them. Nothing about data is checked.
	static Consuming<ISignalIPDUPoint> New(Direction direction,
	                                       const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                       const std::shared_ptr<ISignalIPDU>& traceable, Core::BytesView data);

	const std::type_info& GetTypeInfo() const override { return typeid(ISignalIPDUPoint); }
	const void* GetMostDerived() const override { return this; }

protected:
	using PDUPoint::PDUPoint;
};

// An I-PDU that carries signals: packs physical values into its payload and back through the
// data type of the signal mapping its timing names (the first transmission-mode condition with
// the filter ALWAYS), and serves as the encoder and decoder of run-time events.
//
// The timing, the mappings and the packing mapping are resolved once, on first use, and kept;
// the timing is initialised before any caller sees it, and a failed initialisation is tried
// again by the next call. References are copied under the configuration lock and resolved
// after it. Any thread may call every operation, Encode and Decode concurrently too.
class ISignalIPDU : public Runtime::ModelObject<ISignalIPDU, IPDU, Config::ISignalIPDU>,
                    public Runtime::EventEncoderDecoder {
public:
	static std::shared_ptr<ISignalIPDU> New(const Configuration& config);

	virtual std::vector<std::shared_ptr<Communication::ISignalToIPDUMapping>> Mappings() const = 0;
	virtual uint64_t UnusedBitPattern() const = 0;
	// Never empty; its ID is "Timing". UninitializedException without an application.
	virtual std::shared_ptr<IPDUTiming> Timing() const = 0;
	virtual std::shared_ptr<Communication::ISignalToIPDUMapping> ISignalToIPDUMapping() const = 0;
	// std::bad_weak_ptr when the I-PDU has no shared owner.
	virtual Runtime::Point::Consuming<ISignalIPDUPoint> NewPoint(
	    Runtime::Point::Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	    Core::BytesView data) = 0;
	virtual std::optional<std::vector<uint8_t>> Encode(SignalPacking::PhysicalValues values) const = 0;
	virtual std::optional<SignalPacking::PhysicalValues> Decode(const std::vector<uint8_t>& payload) const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ISignalIPDU, Config::ISignalIPDU> iSignalIPDUSerializer{
    Core::SerializerKeys::Of("Communication::ISignalIPDU")};

} // namespace Communication
