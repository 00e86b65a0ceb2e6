#include "Dissector/ModuleImpl.h"

#include "Core/Application.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "Dissector/EngineImpl.h"
#include "Dissector/TomlParser.h"
#include "IO/Module.h"

TARQO_MODULE_CREATOR(Dissector)

namespace Dissector {

std::shared_ptr<Engine> ModuleImpl::NewEngine() {
	return std::make_shared<EngineImpl>();
}

std::vector<std::shared_ptr<Hook>> ModuleImpl::GenHooks(std::string_view source, bool fromFile) {
	try {
		std::shared_ptr<IO::Module> io;
		if (auto* app = GetApplication())
			if (auto manager = app->GetModuleManager())
				io = std::dynamic_pointer_cast<IO::Module>(manager->GetModule("IO"));
		return TomlParser::GenHooks(TomlParser::ParseDescription(source, io, fromFile));
	} catch (...) {
		return {};
	}
}

std::vector<std::shared_ptr<Hook>> ModuleImpl::GenHooksFromWDBFile(std::string_view filepath) {
	return GenHooks(filepath, true);
}

std::vector<std::shared_ptr<Hook>> ModuleImpl::GenHooksFromWDBString(std::string_view str) {
	return GenHooks(str, false);
}

} // namespace Dissector
