#pragma once

#include "Runtime/ApplicationArrayElement.h"

namespace Runtime {

class ApplicationArrayElementImpl : public ApplicationArrayElement {
public:
	explicit ApplicationArrayElementImpl(const Configuration& config) : ApplicationArrayElement(config) {}

	std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const override;
	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override;
	std::shared_ptr<Runtime::DataConstraint> DataConstraints() const override { return nullptr; }
	void AddElement(std::shared_ptr<ImplementableDataType>) override {}
	// One entry: the element's type (null when it cannot be found).
	std::vector<std::shared_ptr<ImplementableDataType>> Elements() const override;
	Range Quantity() const override;
	std::shared_ptr<ImplementableDataType> ElementType() const override;

private:
	DataTypeWalk::Remembered<ImplementableDataType> elementType;
	DataTypeWalk::Remembered<Runtime::ImplementationDataType> implementationDataType;
};

} // namespace Runtime
