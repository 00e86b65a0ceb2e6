#pragma once

#include "Runtime/Traceable.h"

#include <memory>

namespace Runtime {

class DataDefinition;

// A traceable whose points are signal points: the system signals and the signals of the
// communication model.
class Signal : public Traceable {
public:
	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	uint32_t GetObjectLevel() const override;
	bool IsObjectLevel(uint32_t level) const override;

	// The definition of the signal's value, or null.
	virtual std::shared_ptr<DataDefinition> Definition() const = 0;
};

} // namespace Runtime
