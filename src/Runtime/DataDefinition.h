#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/DataDefinition.pb.h"

#include <memory>

namespace Runtime {

class BaseType;
class CompuMethod;

// What is needed to read, convert and show one value: base type, compu method, unit, display
// format, invalid value, step size and constraints. Resolves the base type and the compu
// method; the rest stays in the configuration for its readers.
class DataDefinition : public ModelObject<DataDefinition, Core::ResolverObject, Config::DataDefinition> {
public:
	static std::shared_ptr<DataDefinition> New(const Configuration& config);
	// A definition referring to the two objects by the URIs their application's resolver gives.
	static std::shared_ptr<DataDefinition> New(const std::shared_ptr<Runtime::BaseType>& baseType,
	                                           const std::shared_ptr<Runtime::CompuMethod>& compuMethod);

	// Null without a BaseType field; otherwise the one base type it designates, looked up on
	// every call (the resolver's errors pass).
	virtual std::shared_ptr<Runtime::BaseType> BaseType() const = 0;
	// Null without a CompuMethod field; otherwise the one compu method it designates, kept
	// weakly: a compu method replaced at the same URI is found again.
	virtual std::shared_ptr<Runtime::CompuMethod> CompuMethod() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<DataDefinition, Config::DataDefinition> dataDefinitionSerializer{
    Core::SerializerKeys::Of("Runtime::DataDefinition")};

} // namespace Runtime
