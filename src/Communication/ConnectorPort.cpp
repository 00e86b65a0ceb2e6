#include "Communication/ConnectorPort.h"

namespace Communication {

namespace {

template <typename Port>
class PortImpl final : public Port {
public:
	explicit PortImpl(const typename Port::Configuration& config) : Port(config) {}

	int32_t Direction() const override {
		auto lock = this->LockConfigurationRead();
		return this->GetConfiguration(lock).connectorportbase().direction();
	}
};

} // namespace

std::shared_ptr<FramePort> FramePort::New(const Configuration& config) {
	return std::make_shared<PortImpl<FramePort>>(config);
}

std::shared_ptr<IPDUPort> IPDUPort::New(const Configuration& config) {
	return std::make_shared<PortImpl<IPDUPort>>(config);
}

} // namespace Communication
