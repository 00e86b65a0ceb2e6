#include "Communication/FlexRayConnector.h"

#include "Communication/ConnectorBase.h"
#include "Communication/FlexRayChannel.h"
#include "Communication/FlexRayController.h"

#include <stdexcept>

namespace Communication {

namespace {

class FlexRayConnectorImpl final : public ConnectorBase<FlexRayConnector, FlexRayChannel> {
public:
	FlexRayConnectorImpl() = default;
	explicit FlexRayConnectorImpl(const Configuration& config) : ConnectorBase(config) {}

	std::shared_ptr<Communication::FlexRayController> FlexRayController() override {
		auto controller = Controller();
		if (!controller)
			return nullptr;
		if (auto flexRay = std::dynamic_pointer_cast<Communication::FlexRayController>(controller))
			return flexRay;
		throw std::runtime_error("Incorrect driver type hooked up to FlexRayController " + ID());
	}
};

} // namespace

std::shared_ptr<FlexRayConnector> FlexRayConnector::New(const Configuration& config) {
	return std::make_shared<FlexRayConnectorImpl>(config);
}

} // namespace Communication
