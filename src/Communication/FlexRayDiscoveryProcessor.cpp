#include "Communication/FlexRayDiscoveryProcessor.h"

#include <atomic>

namespace Communication {

namespace {

class FlexRayDiscoveryProcessorImpl final : public FlexRayDiscoveryProcessor {
public:
	SerializeResult Serialize() const override { return {}; }
	bool SubmitPoint(const Consuming&) override { return false; }
	PriorityGroup GetPriorityGroup() const override { return PriorityGroup::Tagger; }
	std::size_t FrameCount() const override { return frameCount.load(std::memory_order_relaxed); }

private:
	std::atomic<std::size_t> frameCount{0};
};

} // namespace

std::shared_ptr<FlexRayDiscoveryProcessor> FlexRayDiscoveryProcessor::New() {
	return std::make_shared<FlexRayDiscoveryProcessorImpl>();
}

} // namespace Communication
