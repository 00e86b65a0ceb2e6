#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/DataTypeMapping.pb.h"

#include <memory>
#include <vector>

namespace Core {
class Application;
}

namespace Runtime {

class ImplementableDataType;
class ImplementationDataType;

// One pairing of an application data type with the implementation data type that represents
// it. Each side is resolved through the resolver once it can be found, and kept.
class DataTypeMapping {
public:
	virtual ~DataTypeMapping() = default;

	// Any implementable data type qualifies; null while the reference finds no single one.
	virtual std::shared_ptr<ImplementableDataType> ApplicationDataType() const = 0;
	virtual std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const = 0;
};

// Which implementation data type represents which application data type.
class DataTypeMappingSet : public ModelObject<DataTypeMappingSet, Core::ResolverObject, Config::DataTypeMappingSet> {
public:
	using Mappings = std::vector<std::shared_ptr<DataTypeMapping>>;

	static std::shared_ptr<DataTypeMappingSet> New(const Configuration& config);

	// One mapping per entry of the configuration, built by the first call; requires an
	// initialised set.
	virtual const Mappings& DataTypeMappings() const = 0;

	// The first mapping, over the application's mapping sets in the order they were
	// initialised and their mappings in configuration order, whose sides are the given objects
	// (a null one matches any); null when none matches or both are null.
	static std::shared_ptr<DataTypeMapping> FindMapping(Core::Application* application,
	                                                    const std::shared_ptr<ImplementableDataType>& applicationType,
	                                                    const std::shared_ptr<Runtime::ImplementationDataType>& implementationType);

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<DataTypeMappingSet, Config::DataTypeMappingSet> dataTypeMappingSetSerializer{
    Core::SerializerKeys::Of("Runtime::DataTypeMappingSet")};

} // namespace Runtime
