#pragma once

#include "Runtime/Module.h"

#include <memory>
#include <mutex>

namespace Runtime {

class SignalsService;

// Owns the signal-update service and hands it to the RPC module while loaded.
class ModuleImpl : public Module {
public:
	ModuleImpl();
	~ModuleImpl() override;

	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;
	void Unload(Core::Application* app) override;
	SerializeResult Serialize() const override;

	// The service, while the module is loaded; for tests.
	std::shared_ptr<SignalsService> Service() const;

private:
	mutable std::mutex mutex;
	std::shared_ptr<SignalsService> service;
};

} // namespace Runtime
