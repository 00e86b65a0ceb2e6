#include "Communication/LINDiscoveryProcessor.h"

namespace Communication {

namespace {

class LINDiscoveryProcessorImpl final : public LINDiscoveryProcessor {
public:
	SerializeResult Serialize() const override { return {}; }
	bool SubmitPoint(const Consuming&) override { return false; }
	PriorityGroup GetPriorityGroup() const override { return PriorityGroup::Tagger; }
};

} // namespace

std::shared_ptr<LINDiscoveryProcessor> LINDiscoveryProcessor::New() {
	return std::make_shared<LINDiscoveryProcessorImpl>();
}

} // namespace Communication
