#pragma once

#include "Runtime/BaseType.h"

namespace Runtime {

class BaseTypeImpl : public BaseType {
public:
	explicit BaseTypeImpl(const Configuration& config) : BaseType(config) {}

	uint64_t Size() const override;
};

} // namespace Runtime
