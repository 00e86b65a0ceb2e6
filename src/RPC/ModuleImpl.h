#pragma once

#include "RPC/Module.h"
#include "RPC/SecretTokenAuthProcessor.h"
#include "RPC/Server.h"

namespace RPC {

class ModuleImpl : public Module {
public:
	using SecretTokenAuthProcessor = RPC::SecretTokenAuthProcessor;

	ModuleImpl();

	SerializeResult Serialize() const override { return {}; }
	// Stops the server.
	void Unload(Core::Application* app) override;

	void Start(std::string_view listenSpec) override;
	void StartSecure(std::string_view listenSpec, std::string_view privateKeyPem, std::string_view fullCertChainPem,
	                 std::string_view secretToken) override;
	void Stop() override;
	void AddService(const std::shared_ptr<Service>& service) override;
	void RemoveService(const std::shared_ptr<Service>& service) override;
	void ClearServices() override;

private:
	// Reads a key or certificate file through the application's IO module.
	std::string ReadFile(std::string_view path) const;

	Server server;
};

} // namespace RPC
