#include "RPC/ModuleImpl.h"

#include "Core/Application.h"
#include "Core/BytesView.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "IO/Module.h"
#include "IO/Util/Util.h"

#include <stdexcept>

TARQO_MODULE_CREATOR(RPC)

namespace RPC {

ModuleImpl::ModuleImpl() : server("RPC", [this](std::string_view path) { return ReadFile(path); }) {}

std::string ModuleImpl::ReadFile(std::string_view path) const {
	auto manager = GetApplication()->GetModuleManager();
	auto io = manager ? std::dynamic_pointer_cast<IO::Module>(manager->GetModule("IO")) : nullptr;
	if (!io)
		throw std::runtime_error("The IO module is not available to read " + std::string(path));
	auto bytes = IO::Util::LoadFile(*io, path);
	return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void ModuleImpl::Unload(Core::Application*) { server.Stop(); }

void ModuleImpl::Start(std::string_view listenSpec) { server.Start(listenSpec); }

void ModuleImpl::StartSecure(std::string_view listenSpec, std::string_view privateKeyPem,
                             std::string_view fullCertChainPem, std::string_view secretToken) {
	server.StartSecure(listenSpec, privateKeyPem, fullCertChainPem, secretToken);
}

void ModuleImpl::Stop() { server.Stop(); }

void ModuleImpl::AddService(const std::shared_ptr<Service>& service) { server.AddService(service); }

void ModuleImpl::RemoveService(const std::shared_ptr<Service>& service) { server.RemoveService(service); }

void ModuleImpl::ClearServices() { server.ClearServices(); }

} // namespace RPC
