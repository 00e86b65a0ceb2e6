#include "Communication/LINConnector.h"

#include "Communication/ConnectorBase.h"
#include "Communication/LINChannel.h"
#include "Communication/LINController.h"

#include <stdexcept>

namespace Communication {

namespace {

class LINConnectorImpl final : public ConnectorBase<LINConnector, LINChannel> {
public:
	LINConnectorImpl() = default;
	explicit LINConnectorImpl(const Configuration& config) : ConnectorBase(config) {}

	std::shared_ptr<Communication::LINController> LINController() override {
		auto controller = Controller();
		if (!controller)
			return nullptr;
		if (auto lin = std::dynamic_pointer_cast<Communication::LINController>(controller))
			return lin;
		throw std::runtime_error("Incorrect driver type hooked up to LINController " + ID());
	}
};

} // namespace

std::shared_ptr<LINConnector> LINConnector::New(const Configuration& config) {
	return std::make_shared<LINConnectorImpl>(config);
}

} // namespace Communication
