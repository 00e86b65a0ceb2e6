#pragma once

#include "Runtime/Point.h"

#include <optional>

namespace Runtime {

// Represents a specfic value of a signal at a point in time: an internal value (the native
// representation) and a physical value (the interpreted one), either of which may be absent, and
// whether the value is valid.
class SignalPoint : public Point {
public:
	// False when the value was set to something outside its validation parameters.
	virtual bool Valid() const = 0;
	virtual const std::optional<Value>& PhysicalValue() const = 0;
	virtual const std::optional<Value>& InternalValue() const = 0;

protected:
	using Point::Point;
};

} // namespace Runtime
