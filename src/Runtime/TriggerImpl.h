#pragma once

#include "Runtime/Trigger.h"

namespace Runtime {

class TriggerImpl : public Trigger {
public:
	explicit TriggerImpl(const Configuration& config) : Trigger(config) {}
};

} // namespace Runtime
