#include "Communication/EthernetConnector.h"

#include "Communication/ConnectorBase.h"
#include "Communication/EthernetChannel.h"
#include "Communication/EthernetController.h"

#include <stdexcept>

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
};

} // namespace

std::shared_ptr<EthernetConnector> EthernetConnector::New(const Configuration& config) {
	return std::make_shared<EthernetConnectorImpl>(config);
}

} // namespace Communication
