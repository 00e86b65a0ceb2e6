#pragma once

#include "Runtime/Unit.h"

namespace Runtime {

class UnitImpl : public Unit {
public:
	explicit UnitImpl(const Configuration& config) : Unit(config), displayName(config.displayname()) {}

	const std::string& DisplayName() const override { return displayName; }

private:
	// Never written after construction, so read without a lock.
	const std::string displayName;
};

} // namespace Runtime
