#include "Runtime/Traceable.h"

#include <stdexcept>

namespace Runtime {

std::shared_ptr<Traceable> Traceable::New() {
	return std::make_shared<GenericTraceable>();
}

const std::type_info& Traceable::GetTypeInfo() const {
	return typeid(Traceable);
}

const void* Traceable::GetMostDerived() const {
	return this;
}

const std::type_info& GenericTraceable::GetTypeInfo() const {
	return typeid(GenericTraceable);
}

const void* GenericTraceable::GetMostDerived() const {
	return this;
}

Core::SerializeResult GenericTraceable::Serialize() const {
	return {};
}

Traceable::UpdateMethods GenericTraceable::UpdateMethod() const {
	return UpdateMethods::AsynchronouslyUpdated;
}

Traceable::ReadFunctionType GenericTraceable::ReadFunction() const {
	throw std::runtime_error("Read function not supported");
}

std::string GenericTraceable::LongName() const {
	return {};
}

std::string GenericTraceable::Description() const {
	return {};
}

} // namespace Runtime
