#include "Runtime/TriggerImpl.h"

namespace Runtime {

std::shared_ptr<Trigger> Trigger::New(const Configuration& config) {
	return std::shared_ptr<Trigger>(new TriggerImpl(config));
}

} // namespace Runtime
