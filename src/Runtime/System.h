#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/System.pb.h"

#include <memory>

namespace Runtime {

// The top element of a system description; it only carries its configuration (its system
// mappings there are never turned into objects).
class System : public ModelObject<System, Core::ResolverObject, Config::System> {
public:
	System() = default;

	static std::shared_ptr<System> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<System, Config::System> systemSerializer{Core::SerializerKeys::Of("Runtime::System")};

} // namespace Runtime
