#pragma once

#include "Core/ObjectLevels.h"
#include "Runtime/Component.h"

#include <cstdint>

namespace Communication {

// An ECU uses Connector elements in order to describe its bus interfaces and to specify the
// sending/receiving behavior.
class Connector : public Runtime::Component {
public:
	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationConnector; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationConnector || Runtime::Component::IsObjectLevel(level);
	}

	// A connector's decision on an event a channel offers it.
	enum class IngressActions : int32_t {
		Ignored = 0,   // the connector did not take the traffic
		Received = 1,  // the connector took the traffic
		Forwarded = 2, // the connector passed the traffic on
		Rejected = 3,  // the connector refused the traffic
	};
};

} // namespace Communication
