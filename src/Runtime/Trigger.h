#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ApplicationRecordDataType.pb.h"

#include <memory>

namespace Runtime {

// An event without data; its identity is its resolver ID.
class Trigger : public ModelObject<Trigger, Core::ResolverObject, Config::Trigger> {
public:
	Trigger() = default;

	static std::shared_ptr<Trigger> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<Trigger, Config::Trigger> triggerSerializer{Core::SerializerKeys::Of("Runtime::Trigger")};

} // namespace Runtime
