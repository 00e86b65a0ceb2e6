#pragma once

#include "Core/Module.h"

namespace Runtime {

// Represents a runtime module
class Module : public Core::Module {
public:
	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
};

} // namespace Runtime
