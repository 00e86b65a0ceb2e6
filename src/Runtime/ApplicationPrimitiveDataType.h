#pragma once

#include "Core/Serializer.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ApplicationRecordDataType.pb.h"

#include <memory>

namespace Runtime {

// A scalar as the application sees it: a leaf whose coding comes from its data definitions
// and whose implementation data type comes from the data type mappings.
class ApplicationPrimitiveDataType
    : public ModelObject<ApplicationPrimitiveDataType, ImplementableDataType, Config::ApplicationPrimitiveDataType> {
public:
	static std::shared_ptr<ApplicationPrimitiveDataType> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ApplicationPrimitiveDataType, Config::ApplicationPrimitiveDataType>
    applicationPrimitiveDataTypeSerializer{Core::SerializerKeys::Of("Runtime::ApplicationPrimitiveDataType")};

} // namespace Runtime
