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
	// The element's; one repetition without an element.
	Range Quantity() const override;
	void SetElement(std::shared_ptr<ApplicationArrayElement> element) override;

private:
	std::shared_ptr<ApplicationArrayElement> Element() const;

	mutable std::mutex elementMutex;
	std::shared_ptr<ApplicationArrayElement> element;
};

} // namespace Runtime
