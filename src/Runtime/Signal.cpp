#include "Runtime/Signal.h"

#include "Core/ObjectLevels.h"

namespace Runtime {

const std::type_info& Signal::GetTypeInfo() const {
	return typeid(Signal);
}

const void* Signal::GetMostDerived() const {
	return this;
}

uint32_t Signal::GetObjectLevel() const {
	return Core::ObjectLevel::RuntimeSignal;
}

bool Signal::IsObjectLevel(uint32_t level) const {
	return level == Core::ObjectLevel::RuntimeSignal || Traceable::IsObjectLevel(level);
}

} // namespace Runtime
