#include "Runtime/DataConstraintImpl.h"

namespace Runtime {

std::shared_ptr<DataConstraint> DataConstraint::New(const Configuration& config) {
	return std::shared_ptr<DataConstraint>(new DataConstraintImpl(config));
}

} // namespace Runtime
