#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ApplicationRecordDataType.pb.h"

#include <memory>

namespace Runtime {

// A port interface whose elements are triggers; it only carries its configuration.
class TriggerInterface : public ModelObject<TriggerInterface, Core::ResolverObject, Config::TriggerInterface> {
public:
	TriggerInterface() = default;

	static std::shared_ptr<TriggerInterface> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<TriggerInterface, Config::TriggerInterface> triggerInterfaceSerializer{
    Core::SerializerKeys::Of("Runtime::TriggerInterface")};

} // namespace Runtime
