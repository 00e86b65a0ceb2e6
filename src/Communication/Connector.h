#pragma once

#include "Runtime/Component.h"

#include <cstdint>

namespace Communication {

// An ECU uses Connector elements in order to describe its bus interfaces and to specify the
// sending/receiving behavior.
class Connector : public Runtime::Component {
public:
	// A connector's decision on an event a channel offers it (Part 16.155).
	enum class IngressActions : int32_t {
		Ignored = 0,   // the connector did not take the traffic
		Received = 1,  // the connector took the traffic
		Forwarded = 2, // the connector passed the traffic on
		Rejected = 3,  // the connector refused the traffic
	};
};

} // namespace Communication
