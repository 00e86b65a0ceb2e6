#pragma once

#include "Runtime/Component.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Scripting/FunctionBlock.pb.h"

#include <memory>

namespace Scripting {

// A function block: a component that runs its configured steps as Python code. This holds
// the configuration (under the configuration lock; changes raise OnConfigurationMutation) and
// takes part in the component tree; compiling and running the steps belongs to the scripting
// environment.
class FunctionBlock : public Runtime::ModelObject<FunctionBlock, Runtime::Component,
                                                  morvadelle::tarqo::rpc::Scripting::FunctionBlock> {
public:
	// A new function block holding a copy of the configuration, not yet initialised.
	static std::shared_ptr<FunctionBlock> New(const Configuration& config = {});

protected:
	using ModelObject::ModelObject;
};

} // namespace Scripting
