#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Communication/PDU.pb.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Communication {

namespace Config = morvadelle::tarqo::rpc::Communication;

class ISignalToIPDUMapping;

// One condition of an I-PDU's transmission mode: a data filter applied to the signal of a
// signal-to-I-PDU mapping. Nothing here evaluates the filter. The filter type is fixed when the
// condition is made; the mapping is looked up once, on first use (an empty answer included), by
// whichever thread asks first. Any thread may call both.
class TransmissionModeCondition {
public:
	enum class DataFilterTypes : uint8_t {
		Always = 0,
		MaskedNewDiffersMaskedOld = 1,
		MaskedNewDiffersX = 2,
		MaskedNewEqualsX = 3,
		Never = 4,
		NewIsOutside = 5,
		NewIsWithin = 6,
		OneEveryN = 7,
		Unknown = 255,
	};

	// The mapping is looked up through the resolver, which the condition does not keep alive.
	static std::shared_ptr<TransmissionModeCondition> New(const Config::TransmissionMode::Condition& condition,
	                                                      std::weak_ptr<Core::Resolver> resolver);
	virtual ~TransmissionModeCondition() = default;

	// The filter's type; Never for NEVER and for values out of range, Always without a filter.
	virtual DataFilterTypes FilterType() const = 0;
	// The mapping MappingRef names; empty when it names nothing, several mappings or no mapping.
	virtual std::shared_ptr<ISignalToIPDUMapping> Mapping() const = 0;
};

// The timing specification of an I-PDU with signals: minimum delay and transmission mode. The
// conditions are made on the first call of Conditions, under the configuration lock, and kept
// for the object's life. Any thread may call every operation.
class IPDUTiming : public Runtime::ModelObject<IPDUTiming, Core::ResolverObject, Config::IPDUTiming> {
public:
	static std::shared_ptr<IPDUTiming> New(const Configuration& config);

	virtual std::vector<std::shared_ptr<TransmissionModeCondition>> Conditions() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<IPDUTiming, Config::IPDUTiming> ipduTimingSerializer{
    Core::SerializerKeys::Of("Communication::IPDUTiming")};

} // namespace Communication
