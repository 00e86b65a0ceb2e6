#pragma once

#include "Runtime/SenderReceiverInterface.h"

namespace Runtime {

class SenderReceiverInterfaceImpl : public SenderReceiverInterface {
public:
	explicit SenderReceiverInterfaceImpl(const Configuration& config) : SenderReceiverInterface(config) {}
};

} // namespace Runtime
