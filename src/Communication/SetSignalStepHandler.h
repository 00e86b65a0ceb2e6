#pragma once

#include "Scripting/FunctionBlockStepHandler.h"

namespace Communication {

// Compiles a SetSignalStep into Python lines that make a transmit point of the signal with the
// value and submit it to the run-time environment: a local function "step<N>" holding the
// statements, defined and called at once. The value is Python source as stored; the signal's
// URI is written as a Python string literal. A URI or value holding a line break is refused
// (std::logic_error, nothing appended), so a step always stays within its own lines. Stateless:
// one handler serves every block, on any thread.
class SetSignalStepHandler final : public Scripting::FunctionBlockStepHandler {
public:
	std::string HandlesType() const override;
	void Compile(Scripting::FunctionBlock::CompilationContext& context,
	             const morvadelle::tarqo::rpc::Scripting::FunctionBlockStep& step) const override;
};

} // namespace Communication
