#include "Communication/IPDUTiming.h"

#include "Communication/ISignalToIPDUMapping.h"

namespace Communication {

namespace {

class TransmissionModeConditionImpl final : public TransmissionModeCondition {
public:
	TransmissionModeConditionImpl(const Config::TransmissionMode::Condition& condition,
	                              std::weak_ptr<Core::Resolver> resolver)
	    : condition(condition), resolver(std::move(resolver)), filterType(FilterTypeOf(condition)) {}

	DataFilterTypes FilterType() const override { return filterType; }
	std::shared_ptr<ISignalToIPDUMapping> Mapping() const override {
		std::call_once(mappingOnce, [&] {
			if (auto r = resolver.lock())
				mapping = Runtime::FindLenient<ISignalToIPDUMapping>(*r, condition.mappingref());
		});
		return mapping;
	}

private:
	static DataFilterTypes FilterTypeOf(const Config::TransmissionMode::Condition& condition) {
		auto type = static_cast<int>(condition.datafilter().type());
		if (type < 0 || type > 7)
			return DataFilterTypes::Never;
		return static_cast<DataFilterTypes>(type);
	}

	const Config::TransmissionMode::Condition condition;
	const std::weak_ptr<Core::Resolver> resolver;
	const DataFilterTypes filterType;
	mutable std::once_flag mappingOnce;
	mutable std::shared_ptr<ISignalToIPDUMapping> mapping;
};

class IPDUTimingImpl final : public IPDUTiming {
public:
	explicit IPDUTimingImpl(const Configuration& config) : IPDUTiming(config) {}

	std::vector<std::shared_ptr<TransmissionModeCondition>> Conditions() const override {
		std::lock_guard lock(configurationMutex);
		if (!conditionsMade) {
			std::weak_ptr<Core::Resolver> resolver = GetResolver();
			for (const auto& condition : configuration.transmissionmode().conditions())
				conditions.push_back(TransmissionModeCondition::New(condition, resolver));
			conditionsMade = true;
		}
		return conditions;
	}

private:
	mutable bool conditionsMade = false;
	mutable std::vector<std::shared_ptr<TransmissionModeCondition>> conditions;
};

} // namespace

std::shared_ptr<TransmissionModeCondition> TransmissionModeCondition::New(
    const Config::TransmissionMode::Condition& condition, std::weak_ptr<Core::Resolver> resolver) {
	return std::make_shared<TransmissionModeConditionImpl>(condition, std::move(resolver));
}

std::shared_ptr<IPDUTiming> IPDUTiming::New(const Configuration& config) {
	return std::make_shared<IPDUTimingImpl>(config);
}

} // namespace Communication
