#pragma once

#include "Runtime/ApplicationArrayDataType.h"

#include <mutex>

namespace Runtime {

class ApplicationArrayDataTypeImpl : public ApplicationArrayDataType {
public:
	explicit ApplicationArrayDataTypeImpl(const Configuration& config) : ApplicationArrayDataType(config) {}

	std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const override;
	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override;
	std::shared_ptr<Runtime::DataConstraint> DataConstraints() const override { return nullptr; }
	void AddElement(std::shared_ptr<ImplementableDataType>) override {}
	std::vector<std::shared_ptr<ImplementableDataType>> Elements() const override;
	// The element's. ImplementationDataType, CompuMethod and Quantity need an element:
	// without one they throw std::runtime_error naming the array and the member.
	Range Quantity() const override;
	void SetElement(std::shared_ptr<ApplicationArrayElement> element) override;

private:
	std::shared_ptr<ApplicationArrayElement> Element() const;
	// The element, or std::runtime_error when none has been set.
	std::shared_ptr<ApplicationArrayElement> RequireElement(const char* member) const;

	mutable std::mutex elementMutex;
	std::shared_ptr<ApplicationArrayElement> element;
};

} // namespace Runtime
