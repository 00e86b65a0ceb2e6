#include "Communication/ISignalIPDU.h"

#include "Communication/IPDUTiming.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Core/ReferenceResolution.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/VariableDataPrototype.h"

#include <mutex>

namespace Communication {

namespace {

class ISignalIPDUPointImpl final : public ISignalIPDUPoint {
public:
	ISignalIPDUPointImpl(Direction direction, const std::shared_ptr<ISignalIPDU>& traceable, Core::BytesView data)
	    : ISignalIPDUPoint(direction, Runtime::PointLevel(Runtime::PointLevel::Primary::SignalPDU), traceable,
	                       nullptr, std::move(data)) {}
};

class ISignalIPDUImpl final : public PDUBase<ISignalIPDU> {
public:
	explicit ISignalIPDUImpl(const Configuration& config) : PDUBase(config) {}

	std::vector<std::shared_ptr<Communication::ISignalToIPDUMapping>> Mappings() const override {
		return mappings.Get([&] {
			auto refs = ReadConfiguration([](const Configuration& c) { return c.mappings(); });
			return Core::ResolveReferences<Communication::ISignalToIPDUMapping>(*RequireResolver(), refs, false,
			                                                                   false);
		});
	}

	uint64_t UnusedBitPattern() const override {
		return ReadConfiguration([](const Configuration& c) { return c.unusedbitpattern(); });
	}

	// The lock is held while the timing is made and initialised, so concurrent first callers
	// wait for the one initialised object; a failure leaves nothing behind for the next call.
	std::shared_ptr<IPDUTiming> Timing() const override {
		std::lock_guard lock(timingMutex);
		if (timing)
			return timing;
		auto made = IPDUTiming::New(ReadConfiguration([](const Configuration& c) { return c.timing(); }));
		made->Initialize(LockApplication().get(), "Timing", std::nullopt,
		                 Core::Serialization::CreationParameters::Default());
		timing = made;
		return made;
	}

	std::shared_ptr<Communication::ISignalToIPDUMapping> ISignalToIPDUMapping() const override {
		return packingMapping.Get([&]() -> std::shared_ptr<Communication::ISignalToIPDUMapping> {
			for (const auto& condition : Timing()->Conditions())
				if (condition->FilterType() == TransmissionModeCondition::DataFilterTypes::Always)
					return condition->Mapping();
			return nullptr;
		});
	}

	Runtime::Point::Consuming<ISignalIPDUPoint> NewPoint(
	    Runtime::Point::Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	    Core::BytesView data) override {
		auto self = std::static_pointer_cast<ISignalIPDU>(shared_from_this());
		return ISignalIPDUPoint::New(direction, upstreamPoints, self, std::move(data));
	}

	std::optional<std::vector<uint8_t>> Encode(SignalPacking::PhysicalValues values) const override {
		return SignalPacking::Encode(Layout(), values);
	}
	std::optional<SignalPacking::PhysicalValues> Decode(const std::vector<uint8_t>& payload) const override {
		return SignalPacking::Decode(Layout(), payload);
	}

	std::size_t PDULength() const override {
		return ReadConfiguration([](const Configuration& c) { return c.ipdu().pdu().length(); });
	}
	std::shared_ptr<Runtime::EventPhysicalValueContainer> EventDecode(const std::vector<uint8_t>& data) override {
		auto values = Decode(data);
		if (!values)
			return nullptr;
		return std::make_shared<EventPhysicalValueContainer>(std::move(*values));
	}
	std::optional<std::vector<uint8_t>> EventEncode(std::shared_ptr<Runtime::EventPhysicalValueContainer> value) override {
		auto* container = dynamic_cast<const EventPhysicalValueContainer*>(value.get());
		if (!container)
			return std::nullopt;
		return Encode(container->Values);
	}

private:
	// The layout of the packing mapping's data type; no type when there is no mapping or the
	// mapping is not typed by a variable data prototype.
	SignalPacking::Layout Layout() const {
		SignalPacking::Layout layout;
		auto mapping = ISignalToIPDUMapping();
		if (!mapping)
			return layout;
		auto prototype = mapping->VariableDataPrototype();
		if (!prototype)
			return layout;
		ReadConfiguration([&](const Configuration& c) {
			layout.pduLength = c.ipdu().pdu().length();
			layout.unusedBitPattern = c.unusedbitpattern();
		});
		layout.byteOrder = mapping->ByteOrder();
		layout.startPosition = mapping->StartPosition();
		layout.type = RecordType(prototype);
		return layout;
	}

	// The prototype's data type, looked up again only when the set of data types has changed
	// since the last look-up (or the prototype is another one).
	std::shared_ptr<Runtime::ImplementableDataType> RecordType(
	    const std::shared_ptr<Runtime::VariableDataPrototype>& prototype) const {
		auto generation = Runtime::ImplementableDataType::Generation();
		{
			std::lock_guard lock(recordTypeMutex);
			if (recordType.type && recordType.generation == generation &&
			    !recordType.prototype.owner_before(prototype) && !prototype.owner_before(recordType.prototype))
				return recordType.type;
		}
		// Looked up unlocked: the look-up takes the resolver's locks.
		auto type = prototype->RecordDataType();
		std::lock_guard lock(recordTypeMutex);
		recordType = CachedType{generation, prototype, type};
		return type;
	}

	struct CachedType {
		uint64_t generation = 0;
		std::weak_ptr<Runtime::VariableDataPrototype> prototype;
		std::shared_ptr<Runtime::ImplementableDataType> type;
	};
	mutable std::mutex recordTypeMutex;
	mutable CachedType recordType;

	mutable std::mutex timingMutex;
	mutable std::shared_ptr<IPDUTiming> timing;
	Runtime::BuiltOnce<std::vector<std::shared_ptr<Communication::ISignalToIPDUMapping>>> mappings;
	Runtime::BuiltOnce<std::shared_ptr<Communication::ISignalToIPDUMapping>> packingMapping;
};

} // namespace

Runtime::Point::Consuming<ISignalIPDUPoint> ISignalIPDUPoint::New(
    Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
    const std::shared_ptr<ISignalIPDU>& traceable, Core::BytesView data) {
	return Detail::NewLinkedPoint<ISignalIPDUPoint, ISignalIPDUPointImpl>(upstreamPoints, direction, traceable,
	                                                                       std::move(data));
}

std::shared_ptr<ISignalIPDU> ISignalIPDU::New(const Configuration& config) {
	return std::make_shared<ISignalIPDUImpl>(config);
}

} // namespace Communication
