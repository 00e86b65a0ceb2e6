#pragma once

#include "Scripting/FunctionBlock.h"

#include <string>

namespace Scripting {

// An object which compiles a particular FunctionBlock Step into a FunctionBlock's
// CompilationContext. Handlers keep no state of a compilation: one handler serves every block,
// on any thread.
class FunctionBlockStepHandler {
public:
	virtual ~FunctionBlockStepHandler() = default;
	// Returns the protobuf type string for the type that this StepHandler will handle.
	virtual std::string HandlesType() const = 0;
	// Appends the step's lines to the context.
	virtual void Compile(FunctionBlock::CompilationContext& context,
	                     const morvadelle::tarqo::rpc::Scripting::FunctionBlockStep& step) const = 0;
};

} // namespace Scripting
