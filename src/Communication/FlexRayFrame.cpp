#include "Communication/FlexRayFrame.h"

#include "Communication/FrameBase.h"

namespace Communication {

namespace {

class FlexRayFrameImpl final : public FrameBase<FlexRayFrame> {
public:
	explicit FlexRayFrameImpl(const Configuration& config) : FrameBase(config) {}
};

} // namespace

std::shared_ptr<FlexRayFrame> FlexRayFrame::New(const Configuration& config) {
	return std::make_shared<FlexRayFrameImpl>(config);
}

} // namespace Communication
