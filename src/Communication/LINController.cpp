#include "Communication/LINController.h"

#include "Communication/ControllerBase.h"
#include "Communication/LINConnector.h"
#include "Communication/LINDiscoveryProcessor.h"
#include "Frames/LINDriver.h"

namespace Communication {

namespace {

class LINControllerImpl final
    : public ControllerBase<LINController, LINConnector, Frames::LINDriver, LINDiscoveryProcessor> {
public:
	explicit LINControllerImpl(const Configuration& config) : ControllerBase(config) {}

	std::shared_ptr<Frames::LINDriver> Driver() const override { return HeldDriver(); }
};

} // namespace

std::shared_ptr<LINController> LINController::New(const Configuration& config) {
	return std::make_shared<LINControllerImpl>(config);
}

} // namespace Communication
