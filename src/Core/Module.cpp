#include "Core/Module.h"

namespace Core {

const std::type_info& Module::GetTypeInfo() const {
	return typeid(Module);
}

const void* Module::GetMostDerived() const {
	return static_cast<const Module*>(this);
}

void Module::Unload(Application*) {}

} // namespace Core
