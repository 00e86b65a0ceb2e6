#pragma once

#include "Runtime/Component.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Scripting/FunctionBlock.pb.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Scripting {

class Module;

// A function block: a component that runs its configured steps as Python code. This holds
// the configuration (under the configuration lock; changes raise OnConfigurationMutation after
// the lock is released), takes part in the component tree and compiles its steps into the
// Python text of a function "Tick", each step by the handler the scripting module keeps for the
// step's type. Any thread may compile; compiling reads a copy of the configuration.
class FunctionBlock : public Runtime::ModelObject<FunctionBlock, Runtime::Component,
                                                  morvadelle::tarqo::rpc::Scripting::FunctionBlock> {
public:
	// The lines a compilation generates, the indentation level (from 1) and the import set.
	class CompilationContext {
	public:
		// Appends four spaces per level and the text as one line.
		void PushOp(std::string_view text);
		// The same, then raises the level.
		void PushIndentingOp(std::string_view text);
		// Lowers the level, not below 1.
		void PopIndent() noexcept;
		unsigned Level() const noexcept { return level; }
		const std::vector<std::string>& Lines() const noexcept { return lines; }
		std::set<std::string>& Imports() noexcept { return imports; }

	private:
		std::vector<std::string> lines;
		unsigned level = 1;
		std::set<std::string> imports;
	};

	// A new function block holding a copy of the configuration, not yet initialised.
	static std::shared_ptr<FunctionBlock> New(const Configuration& config = {});

	// The Python text of the configured steps: "import tarqo", the imports, an empty line,
	// "def Tick():", the lines of every step that is not Disabled (compiled in order by the
	// handler registered for its Definition's type URL) and "    pass". std::runtime_error
	// "No step handler is registered for " + the type URL; a handler's error passes.
	static std::string Compile(const Configuration& config, const Module& scripting);
	// Compile with this block's configuration and its application's scripting module.
	std::string Compile() const;

protected:
	using ModelObject::ModelObject;
};

} // namespace Scripting
