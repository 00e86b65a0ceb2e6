#pragma once

#include "Runtime/SystemSignalGroup.h"

namespace Runtime {

class SystemSignalGroupImpl : public SystemSignalGroup {
public:
	SystemSignalGroupImpl() = default;
	explicit SystemSignalGroupImpl(const Configuration& config) : SystemSignalGroup(config) {}

	std::vector<std::shared_ptr<SystemSignal>> Signals() const override;
};

} // namespace Runtime
