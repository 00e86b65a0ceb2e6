#pragma once

#include "Runtime/System.h"

namespace Runtime {

class SystemImpl : public System {
public:
	explicit SystemImpl(const Configuration& config) : System(config) {}
};

} // namespace Runtime
