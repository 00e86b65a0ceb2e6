#pragma once

#include "Runtime/ApplicationPrimitiveDataType.h"

namespace Runtime {

class ApplicationPrimitiveDataTypeImpl : public ApplicationPrimitiveDataType {
public:
	explicit ApplicationPrimitiveDataTypeImpl(const Configuration& config) : ApplicationPrimitiveDataType(config) {}

	// The implementation data type of the first mapping that names this type.
	std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const override;
	// The compu method of the first data definition whose reference finds one.
	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override;
	// The data constraint of the first data definition.
	std::shared_ptr<Runtime::DataConstraint> DataConstraints() const override;
	void AddElement(std::shared_ptr<ImplementableDataType>) override {}
	std::vector<std::shared_ptr<ImplementableDataType>> Elements() const override { return {}; }

private:
	DataTypeWalk::Remembered<Runtime::ImplementationDataType> implementationDataType;
	DataTypeWalk::Remembered<Runtime::CompuMethod> compuMethod;
	DataTypeWalk::Remembered<Runtime::DataConstraint> dataConstraint;
};

// The implementation data type that the first data type mapping naming the type pairs it with.
std::shared_ptr<ImplementationDataType> MappedImplementationDataType(const ImplementableDataType& type);

} // namespace Runtime
