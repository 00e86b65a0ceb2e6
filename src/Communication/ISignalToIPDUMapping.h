#pragma once

#include "Core/Codec.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "Runtime/SystemMapping.h"
#include "morvadelle/tarqo/rpc/Communication/PDU.pb.h"

#include <cstdint>
#include <memory>
#include <variant>

namespace Runtime {
class Trigger;
class VariableDataPrototype;
} // namespace Runtime

namespace Communication {

class ISignal;
class ISignalGroup;
class TransformationTechnologyConfig;

// Places one signal or signal group at a bit position of an I-PDU, with a byte order. The
// mapped object and its data type are looked up once and remembered (threads asking at once
// share one lookup; one that throws is tried again); StartPosition and ByteOrder read the
// current configuration. Any thread may call every operation.
class ISignalToIPDUMapping
    : public Runtime::ModelObject<ISignalToIPDUMapping, Core::ResolverObject,
                                  morvadelle::tarqo::rpc::Communication::ISignalToIPDUMapping> {
public:
	using Item = std::variant<std::shared_ptr<ISignal>, std::shared_ptr<ISignalGroup>>;
	using TargetValue = Runtime::DataMapping::TargetValue;

	static std::shared_ptr<ISignalToIPDUMapping> New(const Configuration& config);

	// The mapped signal or group, never empty. "ISignalToIPDUMappingImpl must point to ISignal or
	// ISignalGroup" without an item; the resolver's errors, std::bad_cast or the URI's error for
	// a reference that does not name exactly one object of the class.
	virtual Item Signal() const = 0;
	// The mapped object's transformation view.
	virtual std::shared_ptr<TransformationTechnologyConfig> TransformationConfig() const = 0;
	virtual uint64_t StartPosition() const = 0;
	// Big for MSB_FIRST, Little otherwise.
	virtual Core::Codec::Endian ByteOrder() const = 0;
	// The mapped signal's target data type; nothing for a group.
	virtual TargetValue TargetDataType() const = 0;
	std::shared_ptr<Runtime::VariableDataPrototype> VariableDataPrototype() const;
	std::shared_ptr<Runtime::Trigger> Trigger() const;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ISignalToIPDUMapping, ISignalToIPDUMapping::Configuration> iSignalToIPDUMappingSerializer{
    Core::SerializerKeys::Of("Communication::ISignalToIPDUMapping")};

} // namespace Communication
