#pragma once

#include "Runtime/ApplicationRecordDataType.h"

#include <mutex>
#include <vector>

namespace Runtime {

class ApplicationRecordDataTypeImpl : public ApplicationRecordDataType {
public:
	explicit ApplicationRecordDataTypeImpl(const Configuration& config) : ApplicationRecordDataType(config) {}

	std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const override;
	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override { return nullptr; }
	std::shared_ptr<Runtime::DataConstraint> DataConstraints() const override { return nullptr; }
	// Appends unchecked, in order; the element is not linked.
	void AddElement(std::shared_ptr<ImplementableDataType> element) override { elements.Add(std::move(element)); }
	std::vector<std::shared_ptr<ImplementableDataType>> Elements() const override { return elements.Copy(); }

private:
	DataTypeWalk::Remembered<Runtime::ImplementationDataType> implementationDataType;
	DataTypeWalk::ElementList elements;
};

} // namespace Runtime
