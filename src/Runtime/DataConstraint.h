#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/DataDefinition.pb.h"

#include <memory>

namespace Runtime {

// Limits on the internal values a data type or data definition admits. Only its configuration:
// consumers read the limits of the first rule.
class DataConstraint : public ModelObject<DataConstraint, Core::ResolverObject, Config::DataConstraint> {
public:
	// An empty configuration.
	DataConstraint() = default;

	static std::shared_ptr<DataConstraint> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<DataConstraint, Config::DataConstraint> dataConstraintSerializer{
    Core::SerializerKeys::Of("Runtime::DataConstraint")};

} // namespace Runtime
