#include "Communication/LINChannel.h"

#include "Communication/ChannelBase.h"
#include "Communication/LINCluster.h"
#include "Communication/LINConnector.h"
#include "Communication/LINController.h"

namespace Communication {

namespace {

class LINChannelImpl final : public ChannelBase<LINChannel, LINConnector, LINCluster> {
public:
	LINChannelImpl() = default;
	explicit LINChannelImpl(const Configuration& config) : ChannelBase(config) {}

	float MeasurePercentOfSecond(const Event&) const override { return 0.0f; }

	Core::MessagePtr CloneConfigurationLite() const override {
		return CloneBaseConfigurationLite<morvadelle::tarqo::rpc::Communication::LINChannelLite>();
	}

protected:
	std::shared_ptr<Controller> NewBusController(bool listenOnly) override {
		LINController::Configuration config;
		config.mutable_controllerbase()->set_listenonly(listenOnly);
		return LINController::New(config);
	}
};

} // namespace

std::shared_ptr<LINChannel> LINChannel::New(const Configuration& config) {
	return std::make_shared<LINChannelImpl>(config);
}

} // namespace Communication
