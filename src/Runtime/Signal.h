#pragma once

#include "Core/ObjectLevels.h"
#include "Runtime/Traceable.h"

namespace Runtime {

class DataDefinition;

class Signal : public Traceable {
public:
	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::RuntimeSignal; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::RuntimeSignal || Traceable::IsObjectLevel(level);
	}
	virtual std::shared_ptr<DataDefinition> Definition() const = 0;
};

} // namespace Runtime
