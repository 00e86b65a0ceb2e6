#include "Runtime/ApplicationArrayDataTypeImpl.h"

#include "Runtime/ApplicationArrayElement.h"

#include <stdexcept>
#include <string>

namespace Runtime {

using Step = DataTypeWalk::Step;

std::shared_ptr<ApplicationArrayDataType> ApplicationArrayDataType::New(const Configuration& config) {
	return std::shared_ptr<ApplicationArrayDataType>(new ApplicationArrayDataTypeImpl(config));
}

std::shared_ptr<ApplicationArrayElement> ApplicationArrayDataTypeImpl::Element() const {
	std::lock_guard lock(elementMutex);
	return element;
}

std::shared_ptr<ApplicationArrayElement> ApplicationArrayDataTypeImpl::RequireElement(const char* member) const {
	if (auto current = Element())
		return current;
	std::string id;
	try {
		id = ID();
	} catch (const std::exception&) {
	}
	throw std::runtime_error("ApplicationArrayDataType" + (id.empty() ? std::string() : " '" + id + "'") +
	                         " has no element: " + member + " needs one set with SetElement");
}

std::shared_ptr<Runtime::ImplementationDataType> ApplicationArrayDataTypeImpl::ImplementationDataType() const {
	DataTypeWalk::Guard guard(this, Step::ImplementationDataType);
	auto current = RequireElement("ImplementationDataType");
	return static_cast<const ImplementableDataType&>(*current).ImplementationDataType();
}

std::shared_ptr<Runtime::CompuMethod> ApplicationArrayDataTypeImpl::CompuMethod() const {
	DataTypeWalk::Guard guard(this, Step::CompuMethod);
	return RequireElement("CompuMethod")->CompuMethod();
}

std::vector<std::shared_ptr<ImplementableDataType>> ApplicationArrayDataTypeImpl::Elements() const {
	DataTypeWalk::Guard guard(this, Step::Elements);
	auto current = Element();
	return current ? current->Elements() : std::vector<std::shared_ptr<ImplementableDataType>>();
}

ImplementableDataType::Range ApplicationArrayDataTypeImpl::Quantity() const {
	DataTypeWalk::Guard guard(this, Step::Quantity);
	return RequireElement("Quantity")->Quantity();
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
