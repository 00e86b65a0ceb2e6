#include "Communication/EthernetFrame.h"

#include "Communication/FrameBase.h"

namespace Communication {

namespace {

class EthernetFrameImpl final : public FrameBase<EthernetFrame> {
public:
	explicit EthernetFrameImpl(const Configuration& config) : FrameBase(config) {}
};

} // namespace

std::shared_ptr<EthernetFrame> EthernetFrame::New(const Configuration& config) {
	return std::make_shared<EthernetFrameImpl>(config);
}

} // namespace Communication
