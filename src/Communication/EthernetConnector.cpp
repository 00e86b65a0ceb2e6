#include "Communication/EthernetConnector.h"

#include "Communication/ConnectorBase.h"
#include "Communication/EthernetChannel.h"
#include "Communication/EthernetController.h"
#include "Communication/NetworkEndpoint.h"
#include "Core/Application.h"
#include "Core/ReferenceResolution.h"
#include "Core/URI.h"

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Communication {

namespace {

class EthernetConnectorImpl final : public ConnectorBase<EthernetConnector, EthernetChannel> {
public:
	EthernetConnectorImpl() = default;
	explicit EthernetConnectorImpl(const Configuration& config) : ConnectorBase(config) {}

	std::shared_ptr<Communication::EthernetController> EthernetController() override {
		auto controller = Controller();
		if (!controller)
			return nullptr;
		if (auto ethernet = std::dynamic_pointer_cast<Communication::EthernetController>(controller))
			return ethernet;
		throw std::runtime_error("Incorrect driver type hooked up to EthernetController " + ID());
	}

	std::vector<std::shared_ptr<NetworkEndpoint>> NetworkEndpoints() override {
		auto resolver = GetResolver(); // UninitializedException when not initialised
		if (!resolver)
			throw std::runtime_error("The application of connector " + ID() + " is gone");
		std::vector<std::string> refs;
		{
			auto lock = LockConfigurationRead();
			for (const auto& reference : configuration.connectorbase().networkendpoint())
				if (!reference.ref().empty())
					refs.push_back(reference.ref());
		}
		// Resolved after the configuration lock is released: the resolver takes its own lock.
		std::vector<std::shared_ptr<NetworkEndpoint>> out;
		out.reserve(refs.size());
		for (const auto& ref : refs) {
			std::shared_ptr<NetworkEndpoint> endpoint;
			try {
				endpoint = Core::FindOne<NetworkEndpoint>(*resolver, Core::URI(ref));
			} catch (const Core::Resolver::Exception&) {
			} catch (const Core::URI::InvalidURIException&) {
			} catch (const std::bad_cast&) {
			}
			out.push_back(std::move(endpoint));
		}
		return out;
	}
};

} // namespace

std::shared_ptr<EthernetConnector> EthernetConnector::New(const Configuration& config) {
	return std::make_shared<EthernetConnectorImpl>(config);
}

} // namespace Communication
