#pragma once

#include "Core/Serializer.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ApplicationRecordDataType.pb.h"

#include <memory>

namespace Runtime {

// A structure whose members are record elements, added as objects with AddElement.
class ApplicationRecordDataType
    : public ModelObject<ApplicationRecordDataType, ImplementableDataType, Config::ApplicationRecordDataType> {
public:
	static std::shared_ptr<ApplicationRecordDataType> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ApplicationRecordDataType, Config::ApplicationRecordDataType>
    applicationRecordDataTypeSerializer{Core::SerializerKeys::Of("Runtime::ApplicationRecordDataType")};

} // namespace Runtime
