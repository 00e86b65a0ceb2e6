#include "Scripting/FunctionBlock.h"

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Scripting/FunctionBlockStepHandler.h"
#include "Scripting/Module.h"

#include <stdexcept>

namespace Scripting {

std::shared_ptr<FunctionBlock> FunctionBlock::New(const Configuration& config) {
	return std::shared_ptr<FunctionBlock>(new FunctionBlock(config));
}

void FunctionBlock::CompilationContext::PushOp(std::string_view text) {
	std::string line(4 * level, ' ');
	line += text;
	lines.push_back(std::move(line));
}

void FunctionBlock::CompilationContext::PushIndentingOp(std::string_view text) {
	PushOp(text);
	++level;
}

void FunctionBlock::CompilationContext::PopIndent() noexcept {
	if (level > 1)
		--level;
}

std::string FunctionBlock::Compile(const Configuration& config, const Module& scripting) {
	CompilationContext context;
	for (const auto& step : config.step()) {
		if (step.disabled())
			continue;
		const std::string& type = step.definition().type_url();
		auto handler = scripting.StepHandlerFor(type);
		if (!handler)
			throw std::runtime_error("No step handler is registered for " + type);
		handler->Compile(context, step);
	}
	std::string text = "import tarqo\n";
	for (const auto& import : context.Imports())
		text += import + "\n";
	text += "\ndef Tick():\n";
	for (const auto& line : context.Lines())
		text += line + "\n";
	text += "    pass\n\n";
	return text;
}

std::string FunctionBlock::Compile() const {
	auto app = LockApplication();
	auto manager = app->GetModuleManager();
	auto scripting = manager ? std::dynamic_pointer_cast<Module>(manager->GetModule("Scripting")) : nullptr;
	if (!scripting)
		throw std::runtime_error("Compiling a FunctionBlock needs the Scripting module");
	return Compile(CopyConfiguration(), *scripting);
}

} // namespace Scripting
