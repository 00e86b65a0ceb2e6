#pragma once

#include "Core/ResolverObject.h"

namespace Core {

// The top of an application's object tree ("Root"). Seen as a plain resolver object and
// never written to a setup.
class ResolverRootObject : public ResolverObject {
public:
	~ResolverRootObject() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	SerializeResult Serialize() const override;
};

} // namespace Core
