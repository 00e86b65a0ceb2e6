#include "Runtime/ApplicationArrayDataTypeImpl.h"

#include "Runtime/ApplicationArrayElement.h"

namespace Runtime {

using Step = DataTypeWalk::Step;

std::shared_ptr<ApplicationArrayDataType> ApplicationArrayDataType::New(const Configuration& config) {
	return std::shared_ptr<ApplicationArrayDataType>(new ApplicationArrayDataTypeImpl(config));
}

std::shared_ptr<ApplicationArrayElement> ApplicationArrayDataTypeImpl::Element() const {
	std::lock_guard lock(elementMutex);
	return element;
}

std::shared_ptr<Runtime::ImplementationDataType> ApplicationArrayDataTypeImpl::ImplementationDataType() const {
	DataTypeWalk::Guard guard(this, Step::ImplementationDataType);
	auto current = Element();
	return current ? static_cast<const ImplementableDataType&>(*current).ImplementationDataType() : nullptr;
}

std::shared_ptr<Runtime::CompuMethod> ApplicationArrayDataTypeImpl::CompuMethod() const {
	DataTypeWalk::Guard guard(this, Step::CompuMethod);
	auto current = Element();
	return current ? current->CompuMethod() : nullptr;
}

std::vector<std::shared_ptr<ImplementableDataType>> ApplicationArrayDataTypeImpl::Elements() const {
	DataTypeWalk::Guard guard(this, Step::Elements);
	auto current = Element();
	return current ? current->Elements() : std::vector<std::shared_ptr<ImplementableDataType>>();
}

ImplementableDataType::Range ApplicationArrayDataTypeImpl::Quantity() const {
	DataTypeWalk::Guard guard(this, Step::Quantity);
	auto current = Element();
	return current ? current->Quantity() : Range(1, 1);
}

void ApplicationArrayDataTypeImpl::SetElement(std::shared_ptr<ApplicationArrayElement> newElement) {
	{
		std::lock_guard lock(elementMutex);
		element = newElement;
	}
	if (newElement)
		LinkChild(newElement);
}

} // namespace Runtime
