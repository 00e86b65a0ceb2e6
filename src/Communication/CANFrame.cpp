#include "Communication/CANFrame.h"

#include "Communication/CANController.h"
#include "Communication/FrameBase.h"

namespace Communication {

namespace {

class CANFrameImpl final : public FrameBase<CANFrame> {
public:
	explicit CANFrameImpl(const Configuration& config) : FrameBase(config) {}

	using FrameBase::NewPoint;
	Runtime::Consuming<CANFramePoint> NewPoint(Runtime::Point::Direction direction,
	                                           const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                           const std::shared_ptr<CANController>& controller, Core::BytesView data,
	                                           std::optional<uint32_t> arbID, std::optional<bool> isCANFD,
	                                           std::optional<bool> baudrateSwitch, std::optional<bool> isExtended,
	                                           std::optional<uint8_t> dlc, std::optional<bool> isRemote) override {
		return CANFramePoint::New(direction, upstreamPoints, controller, SelfTraceable(), std::move(data), arbID, isCANFD,
		                          baudrateSwitch, isExtended, dlc, isRemote);
	}
};

} // namespace

std::shared_ptr<CANFrame> CANFrame::New(const Configuration& config) {
	return std::make_shared<CANFrameImpl>(config);
}

} // namespace Communication
