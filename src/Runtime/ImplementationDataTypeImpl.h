#pragma once

#include "Runtime/ImplementationDataType.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Runtime {

class ImplementationDataTypeImpl : public ImplementationDataType {
public:
	explicit ImplementationDataTypeImpl(const Configuration& config) : Runtime::ImplementationDataType(config) {}

	std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const override;
	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override;
	std::shared_ptr<Runtime::DataConstraint> DataConstraints() const override;
	void AddElement(std::shared_ptr<ImplementableDataType> element) override;
	std::vector<std::shared_ptr<ImplementableDataType>> Elements() const override;
	uint64_t Size() const override;

private:
	DataTypeWalk::Remembered<Runtime::ImplementationDataType> implementationDataType;
	DataTypeWalk::Remembered<Runtime::CompuMethod> compuMethod;
	DataTypeWalk::Remembered<Runtime::DataConstraint> dataConstraint;
	// Only a size that was found is kept.
	mutable std::atomic<bool> sized{false};
	mutable std::atomic<uint64_t> size{0};

	mutable std::mutex elementsMutex;
	std::vector<std::shared_ptr<ImplementableDataType>> elements;
};

} // namespace Runtime
