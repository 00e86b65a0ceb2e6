#include "Runtime/ApplicationArrayElementImpl.h"

#include "Runtime/ApplicationRecordElementImpl.h"

#include <string>

namespace Runtime {

using Step = DataTypeWalk::Step;

std::shared_ptr<ApplicationArrayElement> ApplicationArrayElement::New(const Configuration& config) {
	return std::shared_ptr<ApplicationArrayElement>(new ApplicationArrayElementImpl(config));
}

std::shared_ptr<ImplementableDataType> ApplicationArrayElementImpl::ElementType() const {
	return elementType.Get([this] {
		auto resolver = RequireResolver();
		auto [kind, ref] = ReadConfiguration([](const Configuration& config) { return ElementTypeReference(config); });
		return FindElementType(*resolver, kind, ref);
	});
}

std::shared_ptr<Runtime::ImplementationDataType> ApplicationArrayElementImpl::ImplementationDataType() const {
	DataTypeWalk::Guard guard(this, Step::ImplementationDataType);
	return implementationDataType.Get([this]() -> std::shared_ptr<Runtime::ImplementationDataType> {
		auto type = ElementType();
		return type ? type->ImplementationDataType() : nullptr;
	});
}

std::shared_ptr<Runtime::CompuMethod> ApplicationArrayElementImpl::CompuMethod() const {
	DataTypeWalk::Guard guard(this, Step::CompuMethod);
	auto type = ElementType();
	return type ? type->CompuMethod() : nullptr;
}

std::vector<std::shared_ptr<ImplementableDataType>> ApplicationArrayElementImpl::Elements() const {
	return {ElementType()};
}

ImplementableDataType::Range ApplicationArrayElementImpl::Quantity() const {
	std::lock_guard lock(configurationMutex);
	const uint64_t max = configuration.maxelements();
	return configuration.arraysizesemantics() == "FIXED-SIZE" ? Range(max, max) : Range(1, max);
}

} // namespace Runtime
