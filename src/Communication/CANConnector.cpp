#include "Communication/CANConnector.h"

#include "Communication/CANChannel.h"
#include "Communication/CANController.h"
#include "Communication/ConnectorBase.h"

#include <stdexcept>

namespace Communication {

namespace {

class CANConnectorImpl final : public ConnectorBase<CANConnector, CANChannel> {
public:
	CANConnectorImpl() = default;
	explicit CANConnectorImpl(const Configuration& config) : ConnectorBase(config) {}

	std::shared_ptr<Communication::CANController> CANController() override {
		auto controller = Controller();
		if (!controller)
			return nullptr;
		if (auto can = std::dynamic_pointer_cast<Communication::CANController>(controller))
			return can;
		throw std::runtime_error("Incorrect driver type hooked up to CANController " + ID());
	}
};

} // namespace

std::shared_ptr<CANConnector> CANConnector::New(const Configuration& config) {
	return std::make_shared<CANConnectorImpl>(config);
}

} // namespace Communication
