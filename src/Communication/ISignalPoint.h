#pragma once

#include "Runtime/SignalPoint.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Runtime {
class Unit;
}

namespace Communication {

// One occurrence in time of an interaction-layer signal: its internal (coded) and physical
// (interpreted) values side by side, the unit of the physical value and whether the value is
// valid. A point never changes after New, so any thread may read it without a lock.
class ISignalPoint : public Runtime::SignalPoint {
public:
	// A point of level Signal of the traceable, linked to the upstream points (their children
	// when transmitting, their parents when receiving) and re-levelled from them.
	static Consuming<ISignalPoint> New(Direction direction, const std::shared_ptr<Runtime::Traceable>& traceable,
	                                   const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                   const std::optional<Runtime::Value>& physicalValue,
	                                   const std::shared_ptr<Runtime::Unit>& unit,
	                                   const std::optional<Runtime::Value>& internalValue, bool valid);

	const std::type_info& GetTypeInfo() const override { return typeid(ISignalPoint); }

	// The unit's display name, empty without a unit.
	virtual std::string UnitString() const = 0;
	virtual const std::shared_ptr<Runtime::Unit>& Unit() const = 0;

protected:
	using SignalPoint::SignalPoint;
};

} // namespace Communication
