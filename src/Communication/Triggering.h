#pragma once

#include "Core/ObjectLevels.h"
#include "Core/ResolverObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Communication {

class Connector;
class ConnectorPort;
class Stack;

// The base of every triggering: something a channel carries (a frame, a PDU, a signal) and the
// ports through which ECUs take part in it. An ECU whose connector lists one of the ports hands
// the port to the triggering, which configures the ECU's stack for it.
class Triggering : public Core::ResolverObject {
public:
	// Make a Port for this Triggering, setting the direction as specified and leaving the rest of
	// the configuration empty. The object will not be initialized as returned, nor will it be
	// linked anywhere.
	virtual std::shared_ptr<ConnectorPort> MakePort(int32_t direction) = 0;
	// Adds the port by reference in the configuration when permanent, else in memory only. The
	// Port will not be owned by the Triggering.
	virtual void AddPort(const std::shared_ptr<ConnectorPort>& port, bool permanent) = 0;
	// The configured ports, then the in-memory ones.
	virtual std::vector<std::shared_ptr<ConnectorPort>> Ports() = 0;
	// Configures the stack of an ECU that takes part through the port on the connector; may
	// throw a standard exception.
	virtual void ConfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	                            const std::weak_ptr<Connector>& connector) = 0;
	virtual void UnconfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	                              const std::weak_ptr<Connector>& connector) = 0;
};

// The triggering of a frame on a channel.
class FrameTriggering : public Triggering {
public:
	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationFrameTriggering; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationFrameTriggering || Triggering::IsObjectLevel(level);
	}
};

// The triggering of a PDU on a channel.
class PDUTriggering : public Triggering {
public:
	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationPDUTriggering; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationPDUTriggering || Triggering::IsObjectLevel(level);
	}
};

// The triggering of a signal on a channel.
class ISignalTriggering : public Triggering {};

} // namespace Communication
