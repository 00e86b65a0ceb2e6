#include "Runtime/ModuleImpl.h"

#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "RPC/Module.h"
#include "Runtime/SignalsService.h"

TARQO_MODULE_CREATOR(Runtime)

namespace Runtime {

namespace {

std::shared_ptr<RPC::Module> RPCModule(Core::Application* app) {
	auto manager = app ? app->GetModuleManager() : nullptr;
	if (!manager)
		return nullptr;
	return std::dynamic_pointer_cast<RPC::Module>(manager->GetModule("RPC"));
}

} // namespace

const std::type_info& Module::GetTypeInfo() const {
	return typeid(Module);
}

const void* Module::GetMostDerived() const {
	return this;
}

ModuleImpl::ModuleImpl() = default;
ModuleImpl::~ModuleImpl() = default;

ModuleImpl::SerializeResult ModuleImpl::Serialize() const {
	return {};
}

void ModuleImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                            const Core::Serialization::CreationParameters& params) {
	Module::Initialize(app, id, uuid, params);
	if (params.CreationType != Core::Serialization::CreationParameters::Type::Created)
		return;
	auto created = std::make_shared<SignalsService>(app);
	{
		std::lock_guard lock(mutex);
		service = created;
	}
	if (auto rpc = RPCModule(app))
		rpc->AddService(created);
	else
		Core::Log("SignalsService").e() << "No RPC module: signal updates are not served";
}

void ModuleImpl::Unload(Core::Application* app) {
	std::shared_ptr<SignalsService> dropped;
	{
		std::lock_guard lock(mutex);
		dropped = std::move(service);
	}
	if (!dropped)
		return;
	if (auto rpc = RPCModule(app))
		rpc->RemoveService(dropped);
}

std::shared_ptr<SignalsService> ModuleImpl::Service() const {
	std::lock_guard lock(mutex);
	return service;
}

} // namespace Runtime
