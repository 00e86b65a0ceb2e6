#include "Communication/CANFrameTriggering.h"

#include "Communication/FrameTriggeringBase.h"

namespace Communication {

namespace {

// The CAN frame triggering. The AUTOSAR Classic CAN configuration it writes into an ECU is not
// part of this build yet: ConfigureStack and UnconfigureStack leave the stack as it is.
class CANFrameTriggeringImpl final : public FrameTriggeringBase<CANFrameTriggering> {
public:
	explicit CANFrameTriggeringImpl(const Configuration& config) : FrameTriggeringBase(config) {}

	void ConfigureStack(const std::shared_ptr<Stack>&, const std::shared_ptr<ConnectorPort>&,
	                    const std::weak_ptr<Connector>&) override {}
};

} // namespace

std::shared_ptr<CANFrameTriggering> CANFrameTriggering::New(const Configuration& config) {
	return std::make_shared<CANFrameTriggeringImpl>(config);
}

} // namespace Communication
