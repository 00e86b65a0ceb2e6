#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ApplicationRecordDataType.pb.h"

#include <memory>

namespace Runtime {

class ImplementableDataType;

// One datum of a sender-receiver interface, typed by a data type of the system description.
class VariableDataPrototype
    : public ModelObject<VariableDataPrototype, Core::ResolverObject, Config::VariableDataPrototype> {
public:
	static std::shared_ptr<VariableDataPrototype> New(const Configuration& config);

	// The data type (of any kind) TypeTRef names, looked up on every call; null when it finds
	// none. Requires an initialised object.
	virtual std::shared_ptr<ImplementableDataType> RecordDataType() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<VariableDataPrototype, Config::VariableDataPrototype> variableDataPrototypeSerializer{
    Core::SerializerKeys::Of("Runtime::VariableDataPrototype")};

} // namespace Runtime
