#include "Core/ResolverRootObject.h"

namespace Core {

ResolverRootObject::~ResolverRootObject() = default;

const std::type_info& ResolverRootObject::GetTypeInfo() const {
	return typeid(ResolverObject);
}

const void* ResolverRootObject::GetMostDerived() const {
	return static_cast<const ResolverObject*>(this);
}

ResolverObject::SerializeResult ResolverRootObject::Serialize() const {
	return {};
}

} // namespace Core
