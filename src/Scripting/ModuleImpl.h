#pragma once

#include "Scripting/Module.h"

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

namespace Scripting {

// The application's scripting module: the registry of function-block step handlers, guarded by
// one reader/writer lock (registration writes, compilation reads).
class ModuleImpl final : public Module {
public:
	void RegisterFunctionBlockStepHandler(const std::shared_ptr<FunctionBlockStepHandler>& handler) override;
	std::shared_ptr<FunctionBlockStepHandler> StepHandlerFor(const std::string& typeUrl) const override;

private:
	mutable std::shared_mutex mutex;
	std::map<std::string, std::shared_ptr<FunctionBlockStepHandler>> handlers;
};

} // namespace Scripting
