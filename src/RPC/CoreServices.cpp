// The Core gRPC services of an application, added to the RPC module.
#include "Core/CoreServices.h"

#include "Core/Application.h"
#include "Core/LogService.h"
#include "Core/ResolverService.h"
#include "Core/TaskService.h"
#include "RPC/Module.h"

namespace Core::CoreServices {

std::shared_ptr<ResolverService> Add(Module& module, Application& app) {
	auto* rpc = dynamic_cast<RPC::Module*>(&module);
	if (!rpc)
		return nullptr;
	if (auto tasks = app.GetTasks())
		rpc->AddService(TaskService::New(tasks));
	auto resolver = std::make_shared<ResolverService>(&app);
	rpc->AddService(resolver);
	rpc->AddService(LogService::New());
	return resolver;
}

} // namespace Core::CoreServices
