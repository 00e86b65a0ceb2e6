#pragma once

#include "Core/Serializer.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ImplementationDataType.pb.h"

#include <cstdint>
#include <memory>

namespace Runtime {

// How a value is laid out in ECU software: its properties may name another implementation
// data type, a base type, data constraints and a compu method; element types are added as
// objects. Its ImplementationDataType is the one it refers to, or itself.
class ImplementationDataType
    : public ModelObject<ImplementationDataType, ImplementableDataType, Config::ImplementationDataType> {
public:
	static std::shared_ptr<ImplementationDataType> New(const Configuration& config);

	// Bytes of the referred implementation data type, else of the base type, else 0. The
	// resolver's errors pass.
	virtual uint64_t Size() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ImplementationDataType, Config::ImplementationDataType> implementationDataTypeSerializer{
    Core::SerializerKeys::Of("Runtime::ImplementationDataType")};

} // namespace Runtime
