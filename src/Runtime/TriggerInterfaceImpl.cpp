#include "Runtime/TriggerInterfaceImpl.h"

namespace Runtime {

std::shared_ptr<TriggerInterface> TriggerInterface::New(const Configuration& config) {
	return std::shared_ptr<TriggerInterface>(new TriggerInterfaceImpl(config));
}

} // namespace Runtime
