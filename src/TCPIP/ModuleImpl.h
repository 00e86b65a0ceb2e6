#pragma once

#include "Core/ResolverCollection.h"
#include "TCPIP/Module.h"

#include <atomic>
#include <memory>

namespace TCPIP {

class ModuleImpl : public Module {
public:
	SerializeResult Serialize() const override { return {}; }

	// The base initialisation, then the "Networks" collection (an existing one is reused).
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;

	// Both fail with std::logic_error before Initialize.
	void AddNetwork(const std::shared_ptr<Network>& network) override;
	std::vector<std::shared_ptr<Network>> GetNetworks() const override;

private:
	std::shared_ptr<Core::ResolverOwningCollection> RequireNetworks() const;

	std::atomic<std::shared_ptr<Core::ResolverOwningCollection>> networks;
};

} // namespace TCPIP
