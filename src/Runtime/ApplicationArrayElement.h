#pragma once

#include "Core/Serializer.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ApplicationRecordDataType.pb.h"

#include <memory>

namespace Runtime {

// The entry of an array: the data type its configuration names, repeated up to MaxElements
// times (exactly that many for "FIXED-SIZE").
class ApplicationArrayElement
    : public ModelObject<ApplicationArrayElement, ImplementableDataType, Config::ApplicationArrayElement> {
public:
	static std::shared_ptr<ApplicationArrayElement> New(const Configuration& config);

	// The primitive, record or array data type the configuration names, of the named kind.
	virtual std::shared_ptr<ImplementableDataType> ElementType() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ApplicationArrayElement, Config::ApplicationArrayElement>
    applicationArrayElementSerializer{Core::SerializerKeys::Of("Runtime::ApplicationArrayElement")};

} // namespace Runtime
