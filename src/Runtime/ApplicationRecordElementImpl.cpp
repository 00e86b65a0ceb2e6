#include "Runtime/ApplicationRecordElementImpl.h"

#include "Runtime/ApplicationArrayDataType.h"
#include "Runtime/ApplicationPrimitiveDataType.h"
#include "Runtime/ApplicationRecordDataType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataConstraint.h"
#include "Runtime/ImplementationDataType.h"

namespace Runtime {

using Step = DataTypeWalk::Step;

std::shared_ptr<ApplicationRecordElement> ApplicationRecordElement::New(const Configuration& config) {
	return std::shared_ptr<ApplicationRecordElement>(new ApplicationRecordElementImpl(config));
}

std::shared_ptr<ImplementableDataType> FindElementType(Core::Resolver& resolver, ElementKind kind,
                                                       const std::string& ref) {
	switch (kind) {
	case ElementKind::Primitive: return FindLenient<ApplicationPrimitiveDataType>(resolver, ref);
	case ElementKind::Record: return FindLenient<ApplicationRecordDataType>(resolver, ref);
	case ElementKind::Array: return FindLenient<ApplicationArrayDataType>(resolver, ref);
	case ElementKind::None: break;
	}
	return nullptr;
}

std::shared_ptr<ImplementableDataType> ApplicationRecordElementImpl::ElementType() const {
	return elementType.Get([this] {
		auto resolver = RequireResolver();
		auto [kind, ref] = ReadConfiguration([](const Configuration& config) { return ElementTypeReference(config); });
		return FindElementType(*resolver, kind, ref);
	});
}

std::shared_ptr<Runtime::ImplementationDataType> ApplicationRecordElementImpl::ImplementationDataType() const {
	DataTypeWalk::Guard guard(this, Step::ImplementationDataType);
	return implementationDataType.Get([this]() -> std::shared_ptr<Runtime::ImplementationDataType> {
		auto type = ElementType();
		return type ? type->ImplementationDataType() : nullptr;
	});
}

std::shared_ptr<Runtime::CompuMethod> ApplicationRecordElementImpl::CompuMethod() const {
	DataTypeWalk::Guard guard(this, Step::CompuMethod);
	return compuMethod.Get([this]() -> std::shared_ptr<Runtime::CompuMethod> {
		auto type = ElementType();
		return type ? type->CompuMethod() : nullptr;
	});
}

std::shared_ptr<Runtime::DataConstraint> ApplicationRecordElementImpl::DataConstraints() const {
	DataTypeWalk::Guard guard(this, Step::DataConstraints);
	return dataConstraint.Get([this]() -> std::shared_ptr<Runtime::DataConstraint> {
		auto type = ElementType();
		return type ? type->DataConstraints() : nullptr;
	});
}

void ApplicationRecordElementImpl::AddElement(std::shared_ptr<ImplementableDataType> element) {
	std::lock_guard lock(elementsMutex);
	elements.push_back(std::move(element));
}

std::vector<std::shared_ptr<ImplementableDataType>> ApplicationRecordElementImpl::Elements() const {
	DataTypeWalk::Guard guard(this, Step::Elements);
	{
		std::lock_guard lock(elementsMutex);
		if (elementsFilled)
			return elements;
	}
	std::vector<std::shared_ptr<ImplementableDataType>> typeElements;
	auto type = ElementType();
	if (type)
		typeElements = type->Elements();
	std::lock_guard lock(elementsMutex);
	if (type && !elementsFilled) {
		elements = std::move(typeElements);
		elementsFilled = true;
	}
	return elements;
}

} // namespace Runtime
