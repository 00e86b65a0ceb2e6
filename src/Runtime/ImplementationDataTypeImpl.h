#pragma once

#include "Runtime/ImplementationDataType.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Runtime {

class ImplementationDataTypeImpl : public ImplementationDataType {
public:
	explicit ImplementationDataTypeImpl(const Configuration& config) : Runtime::ImplementationDataType(config) {}

	std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const override;
	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override;
	std::shared_ptr<Runtime::DataConstraint> DataConstraints() const override;
	void AddElement(std::shared_ptr<ImplementableDataType> element) override { elements.Add(std::move(element)); }
	std::vector<std::shared_ptr<ImplementableDataType>> Elements() const override { return elements.Copy(); }
	uint64_t Size() const override;

private:
	// The remembered object of class T the reference designates, when there is a reference.
	template <typename T>
	std::shared_ptr<T> Lookup(const DataTypeWalk::Remembered<T>& remembered, const std::optional<std::string>& ref) const;

	DataTypeWalk::Remembered<Runtime::ImplementationDataType> implementationDataType;
	DataTypeWalk::Remembered<Runtime::CompuMethod> compuMethod;
	DataTypeWalk::Remembered<Runtime::DataConstraint> dataConstraint;
	// Only a size that was found is kept.
	mutable std::atomic<bool> sized{false};
	mutable std::atomic<uint64_t> size{0};

	DataTypeWalk::ElementList elements;
};

} // namespace Runtime
