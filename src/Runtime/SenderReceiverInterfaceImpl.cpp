#include "Runtime/SenderReceiverInterfaceImpl.h"

namespace Runtime {

std::shared_ptr<SenderReceiverInterface> SenderReceiverInterface::New(const Configuration& config) {
	return std::shared_ptr<SenderReceiverInterface>(new SenderReceiverInterfaceImpl(config));
}

} // namespace Runtime
