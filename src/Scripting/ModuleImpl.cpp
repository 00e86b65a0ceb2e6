#include "Scripting/ModuleImpl.h"

#include "Core/ModuleCreator.h"
#include "Scripting/FunctionBlockStepHandler.h"

#include <mutex>
#include <stdexcept>

TARQO_MODULE_CREATOR(Scripting)

namespace Scripting {

void ModuleImpl::RegisterFunctionBlockStepHandler(const std::shared_ptr<FunctionBlockStepHandler>& handler) {
	if (!handler)
		throw std::invalid_argument("The handler is invalid");
	const std::string type = handler->HandlesType();
	if (type.empty())
		throw std::invalid_argument("The handler does not handle a valid type");
	std::unique_lock lock(mutex);
	if (!handlers.emplace(type, handler).second)
		throw std::runtime_error("A handler is already registered for " + type);
}

std::shared_ptr<FunctionBlockStepHandler> ModuleImpl::StepHandlerFor(const std::string& typeUrl) const {
	std::shared_lock lock(mutex);
	auto found = handlers.find(typeUrl);
	return found == handlers.end() ? nullptr : found->second;
}

} // namespace Scripting
