#pragma once

#include "Runtime/TriggerInterface.h"

namespace Runtime {

class TriggerInterfaceImpl : public TriggerInterface {
public:
	explicit TriggerInterfaceImpl(const Configuration& config) : TriggerInterface(config) {}
};

} // namespace Runtime
