#include "Communication/FlexRayChannel.h"

#include "Communication/ChannelBase.h"
#include "Communication/FlexRayCluster.h"
#include "Communication/FlexRayConnector.h"
#include "Communication/FlexRayController.h"

namespace Communication {

namespace {

class FlexRayChannelImpl final : public ChannelBase<FlexRayChannel, FlexRayConnector, FlexRayCluster> {
public:
	FlexRayChannelImpl() = default;
	explicit FlexRayChannelImpl(const Configuration& config) : ChannelBase(config) {}

	float MeasurePercentOfSecond(const Event&) const override { return 0.0f; }

	// The template's lite form, whose description is always present (empty when none is
	// configured), with the channel's name.
	Core::MessagePtr CloneConfigurationLite() const override {
		auto lite = CloneBaseConfigurationLite<morvadelle::tarqo::rpc::Communication::FlexRayChannelLite>();
		auto& message = static_cast<morvadelle::tarqo::rpc::Communication::FlexRayChannelLite&>(*lite);
		message.mutable_channelbase()->mutable_description();
		auto lock = LockConfigurationRead();
		message.set_channelname(configuration.channelname());
		return lite;
	}

protected:
	std::shared_ptr<Controller> NewBusController(bool listenOnly) override {
		FlexRayController::Configuration config;
		config.mutable_controllerbase()->set_listenonly(listenOnly);
		return FlexRayController::New(config);
	}
};

} // namespace

std::shared_ptr<FlexRayChannel> FlexRayChannel::New(const Configuration& config) {
	return std::make_shared<FlexRayChannelImpl>(config);
}

} // namespace Communication
