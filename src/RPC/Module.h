#pragma once

#include "Core/Module.h"

#include <memory>
#include <string_view>

namespace RPC {

class Service;

// The module "RPC": the one gRPC server of the process and the services that modules hand it.
// It never starts a server by itself; a change of the services takes effect at the next start.
class Module : public Core::Module {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(Module); }
	const void* GetMostDerived() const override { return static_cast<const Module*>(this); }

	// Serves every service added so far on listenSpec ("iface:port"), without transport security;
	// only loopback addresses unless TARQO_RPC_ALLOW_INSECURE_REMOTE=1.
	virtual void Start(std::string_view listenSpec) = 0;
	// The same with TLS from the PEM files (paths of the IO module) and a non-empty secret token
	// that every call must carry as "x-morvadelle-tarqo-token" metadata.
	virtual void StartSecure(std::string_view listenSpec, std::string_view privateKeyPem, std::string_view fullCertChainPem,
	                         std::string_view secretToken) = 0;
	virtual void Stop() = 0;
	virtual void AddService(const std::shared_ptr<Service>& service) = 0;
	virtual void RemoveService(const std::shared_ptr<Service>& service) = 0;
	virtual void ClearServices() = 0;
};

} // namespace RPC
