#include "Communication/ISignalToIPDUMapping.h"

#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Core/ReferenceResolution.h"

#include <stdexcept>

namespace Communication {

namespace {

class ISignalToIPDUMappingImpl final : public ISignalToIPDUMapping {
public:
	explicit ISignalToIPDUMappingImpl(const Configuration& config) : ISignalToIPDUMapping(config) {}

	Item Signal() const override {
		return item.Get([this]() -> Item {
			auto config = CopyConfiguration();
			switch (config.Item_case()) {
			case Configuration::kISignal:
				return Core::ResolveReference<ISignal>(*RequireResolver(), config.isignal());
			case Configuration::kISignalGroup:
				return Core::ResolveReference<ISignalGroup>(*RequireResolver(), config.isignalgroup());
			default:
				throw std::runtime_error("ISignalToIPDUMappingImpl must point to ISignal or ISignalGroup");
			}
		});
	}

	std::shared_ptr<TransformationTechnologyConfig> TransformationConfig() const override {
		return std::visit([](const auto& mapped) { return mapped->TransformationConfig(); }, Signal());
	}

	uint64_t StartPosition() const override {
		return ReadConfiguration([](const Configuration& c) { return c.startposition(); });
	}

	Core::Codec::Endian ByteOrder() const override {
		auto order = ReadConfiguration([](const Configuration& c) { return c.byteorder(); });
		return order == morvadelle::tarqo::rpc::Runtime::MSB_FIRST ? Core::Codec::Endian::Big
		                                                            : Core::Codec::Endian::Little;
	}

	TargetValue TargetDataType() const override {
		return target.Get([this]() -> TargetValue {
			auto mapped = Signal();
			if (auto* signal = std::get_if<std::shared_ptr<ISignal>>(&mapped))
				return (*signal)->TargetDataType();
			return {};
		});
	}

private:
	Runtime::BuiltOnce<Item> item;
	Runtime::BuiltOnce<TargetValue> target;
};

} // namespace

std::shared_ptr<ISignalToIPDUMapping> ISignalToIPDUMapping::New(const Configuration& config) {
	return std::make_shared<ISignalToIPDUMappingImpl>(config);
}

std::shared_ptr<Runtime::VariableDataPrototype> ISignalToIPDUMapping::VariableDataPrototype() const {
	auto target = TargetDataType();
	auto* found = std::get_if<std::shared_ptr<Runtime::VariableDataPrototype>>(&target);
	return found ? *found : nullptr;
}

std::shared_ptr<Runtime::Trigger> ISignalToIPDUMapping::Trigger() const {
	auto target = TargetDataType();
	auto* found = std::get_if<std::shared_ptr<Runtime::Trigger>>(&target);
	return found ? *found : nullptr;
}

} // namespace Communication
