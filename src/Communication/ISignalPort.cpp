#include "Communication/ISignalPort.h"

namespace Communication {

namespace {

class ISignalPortImpl final : public ISignalPort {
public:
	explicit ISignalPortImpl(const Configuration& config) : ISignalPort(config) {}

	// DIRECTION_IN without a port base.
	int32_t Direction() const override {
		auto lock = LockConfigurationRead();
		return GetConfiguration(lock).connectorportbase().direction();
	}
};

} // namespace

std::shared_ptr<ISignalPort> ISignalPort::New(const Configuration& config) {
	return std::make_shared<ISignalPortImpl>(config);
}

} // namespace Communication
