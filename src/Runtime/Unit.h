#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/CompuMethod.pb.h"

#include <memory>
#include <string>

namespace Runtime {

// The physical unit a value is shown in ("V", "1/min").
class Unit : public ModelObject<Unit, Core::ResolverObject, Config::Unit> {
public:
	static std::shared_ptr<Unit> New(const Configuration& config);
	// A unit whose configuration holds only the display name.
	static std::shared_ptr<Unit> New(const std::string& displayName);

	// The display name the unit was created with.
	virtual const std::string& DisplayName() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<Unit, Config::Unit> unitSerializer{Core::SerializerKeys::Of("Runtime::Unit")};

} // namespace Runtime
