#pragma once
// A data type whose structure a test sets directly: a quantity, sub-elements or, for a leaf, an
// implementation data type and a compu method.

#include "Runtime/ImplementableDataType.h"

#include <memory>
#include <vector>

namespace TestSupport {

class TestDataType : public Runtime::ImplementableDataType {
public:
	static std::shared_ptr<TestDataType> Leaf(std::shared_ptr<Runtime::ImplementationDataType> implementation,
	                                          std::shared_ptr<Runtime::CompuMethod> compu) {
		auto type = std::make_shared<TestDataType>();
		type->implementation = std::move(implementation);
		type->compu = std::move(compu);
		return type;
	}
	static std::shared_ptr<TestDataType> Of(std::vector<std::shared_ptr<ImplementableDataType>> elements,
	                                        uint64_t min = 1, uint64_t max = 1) {
		auto type = std::make_shared<TestDataType>();
		type->elements = std::move(elements);
		type->quantity = Range(min, max);
		return type;
	}

	std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const override { return implementation; }
	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override { return compu; }
	std::shared_ptr<Runtime::DataConstraint> DataConstraints() const override { return nullptr; }
	void AddElement(std::shared_ptr<ImplementableDataType> element) override { elements.push_back(std::move(element)); }
	std::vector<std::shared_ptr<ImplementableDataType>> Elements() const override { return elements; }
	Range Quantity() const override { return quantity; }
	SerializeResult Serialize() const override { return {}; }

	std::shared_ptr<Runtime::ImplementationDataType> implementation;
	std::shared_ptr<Runtime::CompuMethod> compu;
	std::vector<std::shared_ptr<ImplementableDataType>> elements;
	Range quantity{1, 1};
};

} // namespace TestSupport
