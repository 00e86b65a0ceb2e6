#pragma once

#include "Runtime/DataConstraint.h"

namespace Runtime {

class DataConstraintImpl : public DataConstraint {
public:
	explicit DataConstraintImpl(const Configuration& config) : DataConstraint(config) {}
};

} // namespace Runtime
