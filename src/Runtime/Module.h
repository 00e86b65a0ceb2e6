#pragma once

#include "Core/Module.h"

namespace Runtime {

// Represents a runtime module. A bare module (made from Python) carries nothing to serialise;
// the application's module (ModuleImpl) adds the signals service.
class Module : public Core::Module {
public:
	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	SerializeResult Serialize() const override { return {}; }
};

} // namespace Runtime
