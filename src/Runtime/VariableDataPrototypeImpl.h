#pragma once

#include "Runtime/VariableDataPrototype.h"

namespace Runtime {

class VariableDataPrototypeImpl : public VariableDataPrototype {
public:
	explicit VariableDataPrototypeImpl(const Configuration& config) : VariableDataPrototype(config) {}

	std::shared_ptr<ImplementableDataType> RecordDataType() const override;
};

} // namespace Runtime
