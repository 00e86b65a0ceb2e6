#pragma once

#include "Core/Serializer.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ApplicationRecordDataType.pb.h"

#include <memory>

namespace Runtime {

class ApplicationArrayElement;

// An array repeating one element; the walk operations ask the element on every call.
class ApplicationArrayDataType
    : public ModelObject<ApplicationArrayDataType, ImplementableDataType, Config::ApplicationArrayDataType> {
public:
	static std::shared_ptr<ApplicationArrayDataType> New(const Configuration& config);

	// Replaces the element and links the new one as a child (the previous one stays a child).
	virtual void SetElement(std::shared_ptr<ApplicationArrayElement> element) = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ApplicationArrayDataType, Config::ApplicationArrayDataType>
    applicationArrayDataTypeSerializer{Core::SerializerKeys::Of("Runtime::ApplicationArrayDataType")};

} // namespace Runtime
