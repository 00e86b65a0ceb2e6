#pragma once

#include "Core/Module.h"

#include <memory>
#include <string>

namespace Scripting {

class FunctionBlockStepHandler;

// Represents the scripting module: the module "Scripting". It keeps the handlers that compile
// function-block steps, one per step type URL. Any thread may call it.
class Module : public Core::Module {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(Module); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	// Registers the handler under its HandlesType. std::invalid_argument "The handler is
	// invalid" for an empty handler, "The handler does not handle a valid type" for an empty
	// type; std::runtime_error "A handler is already registered for " + the type.
	virtual void RegisterFunctionBlockStepHandler(const std::shared_ptr<FunctionBlockStepHandler>& handler) = 0;
	// The handler registered for the type URL, or empty.
	virtual std::shared_ptr<FunctionBlockStepHandler> StepHandlerFor(const std::string& typeUrl) const = 0;
};

} // namespace Scripting
