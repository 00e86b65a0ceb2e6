#pragma once

#include "Runtime/SignalPoint.h"

#include <memory>
#include <optional>

namespace Runtime {

class SystemSignal;

// Represents a system signal value at a given time.
class SystemSignalPoint : public SignalPoint {
public:
	// A received point of level Signal of the system signal, held with one consumer.
	static Consuming<SystemSignalPoint> New(const std::shared_ptr<SystemSignal>& systemSignal,
	                                        const std::optional<Value>& physicalValue,
	                                        const std::optional<Value>& internalValue, bool valid,
	                                        Runtime::Timestamp timestamp);

	const std::type_info& GetTypeInfo() const override;

protected:
	using SignalPoint::SignalPoint;
};

} // namespace Runtime
