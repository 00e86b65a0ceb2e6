#include "Communication/ContainerIPDU.h"

#include "Communication/ISignalIPDU.h"
#include "Communication/SignalPacking.h"
#include "Core/ReferenceResolution.h"
#include "Runtime/FieldNames.h"

#include <stdexcept>

namespace Communication {

namespace {

const Core::Tag SelectorField{"SelectorField"};
const Runtime::PointLevel Interaction{Runtime::PointLevel::Primary::InteractionPDU};

class ContainerIPDUPointImpl final : public ContainerIPDUPoint {
public:
	ContainerIPDUPointImpl(Direction direction, const std::shared_ptr<ContainerIPDU>& container, Core::BytesView data)
	    : ContainerIPDUPoint(direction, Interaction, container, nullptr, std::move(data)) {}
};

class ContainerIPDUImpl final : public PDUBase<ContainerIPDU> {
public:
	explicit ContainerIPDUImpl(const Configuration& config) : PDUBase(config) {}

	Runtime::Point::Consuming<ContainerIPDUPoint> NewPoint(
	    Runtime::Point::Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	    Core::BytesView data) override {
		auto self = std::static_pointer_cast<ContainerIPDU>(shared_from_this());
		return ContainerIPDUPoint::New(direction, upstreamPoints, self, std::move(data));
	}
};

class MultiplexedIPDUPointImpl final : public MultiplexedIPDUPoint {
public:
	MultiplexedIPDUPointImpl(Direction direction, const std::shared_ptr<MultiplexedIPDU>& pdu, Core::BytesView data,
	                         uint16_t selector)
	    : MultiplexedIPDUPoint(direction, Interaction, pdu, nullptr, std::move(data)), selector(selector) {}
	uint16_t SelectorFieldValue() const override { return selector; }

private:
	const uint16_t selector;
};

class MultiplexedIPDUImpl final : public PDUBase<MultiplexedIPDU> {
public:
	explicit MultiplexedIPDUImpl(const Configuration& config) : PDUBase(config) {}

	Runtime::Point::Consuming<MultiplexedIPDUPoint> NewPoint(
	    Runtime::Point::Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	    Core::BytesView data) override {
		struct Field {
			Core::Codec::Endian order;
			uint64_t start;
			uint64_t length;
		};
		auto field = ReadConfiguration([](const Configuration& c) {
			return Field{c.selectorfieldbyteorder() == morvadelle::tarqo::rpc::Runtime::MSB_FIRST
			                 ? Core::Codec::Endian::Big
			                 : Core::Codec::Endian::Little,
			             c.selectorfieldstartposition(), c.selectorfieldbitlength()};
		});
		auto selector = SignalPacking::SelectorField(field.order, field.start, field.length,
		                                             std::span<const uint8_t>(data.data(), data.size()));
		if (!selector)
			throw std::runtime_error("Not enough data to decode selector field for " + ID());
		auto self = std::static_pointer_cast<MultiplexedIPDU>(shared_from_this());
		return MultiplexedIPDUPoint::New(direction, upstreamPoints, self, std::move(data), *selector);
	}

	std::shared_ptr<ISignalIPDU> StaticPDU() const override {
		auto ref = ReadConfiguration([](const Configuration& c) -> std::optional<Config::ISignalIPDURef> {
			if (!c.has_staticpart() || !c.staticpart().has_isignalipdu())
				return std::nullopt;
			return c.staticpart().isignalipdu();
		});
		if (!ref)
			return nullptr;
		return Core::ResolveReference<ISignalIPDU>(*RequireResolver(), *ref);
	}

	std::vector<std::shared_ptr<ISignalIPDU>> DynamicPDUs() const override {
		auto resolver = RequireResolver();
		auto parts = ReadConfiguration([](const Configuration& c) { return c.dynamicparts(); });
		std::vector<std::shared_ptr<ISignalIPDU>> out;
		out.reserve(parts.size());
		for (const auto& part : parts)
			out.push_back(Core::ResolveReference<ISignalIPDU>(*resolver, part.isignalipdu()));
		return out;
	}
};

class ISignalIPDUGroupImpl final : public ISignalIPDUGroup {
public:
	explicit ISignalIPDUGroupImpl(const Configuration& config) : ISignalIPDUGroup(config) {}

	std::vector<std::shared_ptr<ISignalIPDU>> ISignalIPDUs() const override {
		auto refs = ReadConfiguration([](const Configuration& c) { return c.isignalipdus(); });
		return Core::ResolveReferences<ISignalIPDU>(*RequireResolver(), refs, false, false);
	}
};

} // namespace

Runtime::Point::Consuming<ContainerIPDUPoint> ContainerIPDUPoint::New(
    Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
    const std::shared_ptr<ContainerIPDU>& container, Core::BytesView data) {
	return Detail::NewLinkedPoint<ContainerIPDUPoint, ContainerIPDUPointImpl>(upstreamPoints, direction, container,
	                                                                         std::move(data));
}

Runtime::Point::Consuming<MultiplexedIPDUPoint> MultiplexedIPDUPoint::New(
    Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
    const std::shared_ptr<MultiplexedIPDU>& multiplexedIPDU, Core::BytesView data, uint16_t selectorFieldValue) {
	return Detail::NewLinkedPoint<MultiplexedIPDUPoint, MultiplexedIPDUPointImpl>(
	    upstreamPoints, direction, multiplexedIPDU, std::move(data), selectorFieldValue);
}

void MultiplexedIPDUPoint::GetAvailableAttributes(AttributeMap& out) const {
	PDUPoint::GetAvailableAttributes(out);
	out[SelectorField] = out[Runtime::FieldNames::Payload];
}

Runtime::Value MultiplexedIPDUPoint::GetAttribute(const Core::Tag& type) const {
	if (type == SelectorField)
		return Runtime::Value(Core::Numeric(SelectorFieldValue()));
	return PDUPoint::GetAttribute(type);
}

std::shared_ptr<ContainerIPDU> ContainerIPDU::New(const Configuration& config) {
	return std::make_shared<ContainerIPDUImpl>(config);
}
std::shared_ptr<MultiplexedIPDU> MultiplexedIPDU::New(const Configuration& config) {
	return std::make_shared<MultiplexedIPDUImpl>(config);
}
std::shared_ptr<ISignalIPDUGroup> ISignalIPDUGroup::New(const Configuration& config) {
	return std::make_shared<ISignalIPDUGroupImpl>(config);
}

} // namespace Communication
