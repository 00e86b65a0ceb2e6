#include "TCPIP/ModuleImpl.h"

#include "Core/ModuleCreator.h"
#include "Core/ReferenceResolution.h"
#include "Core/Resolver.h"
#include "TCPIP/Network.h"

#include <stdexcept>

TARQO_MODULE_CREATOR(TCPIP)

namespace TCPIP {

void ModuleImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                            const Core::Serialization::CreationParameters& params) {
	Module::Initialize(app, id, uuid, params);
	networks.store(nullptr);
	auto self = std::static_pointer_cast<Core::ResolverObject>(shared_from_this());
	auto resolver = GetResolver();
	if (!resolver)
		throw Core::ResolverObject::UninitializedException();
	networks.store(Core::FindOrCreate<Core::ResolverOwningCollection>(*resolver, app, "Networks", params, self));
}

std::shared_ptr<Core::ResolverOwningCollection> ModuleImpl::RequireNetworks() const {
	auto collection = networks.load();
	if (!collection)
		throw std::logic_error("The TCPIP module is not initialized");
	return collection;
}

void ModuleImpl::AddNetwork(const std::shared_ptr<Network>& network) {
	if (!network)
		throw std::invalid_argument("No network to add to the TCPIP module");
	RequireNetworks()->Add(network);
}

std::vector<std::shared_ptr<Network>> ModuleImpl::GetNetworks() const {
	std::vector<std::shared_ptr<Network>> out;
	for (auto& member : RequireNetworks()->Children())
		if (auto network = std::dynamic_pointer_cast<Network>(member))
			out.push_back(std::move(network));
	return out;
}

} // namespace TCPIP
