#pragma once

#include "Frames/NetworkEvent.h"

#include <memory>
#include <typeinfo>

namespace Frames {

class SourceIdentifier;
class NetworkIdentifier;

// Represents an event propogating over the network when we know that a simulation source has
// reset and closed its connections. While it is not always possible to know that a source has
// reset connections, we can send this when a buffer file simulation loops or a simulated ECU
// resets to make heuristic followers act in a more user-friendly way. Never counts as traffic.
class SimResetEvent : public NetworkEvent {
public:
	static constexpr uint16_t InterfaceBit = SimResetEventBit;

	const std::type_info& GetTypeInfo() const override { return typeid(SimResetEvent); }
	const void* GetMostDerived() const override { return this; }

	bool CountsAsTraffic() const override { return false; }

	static std::shared_ptr<SimResetEvent> New(Runtime::Timestamp timestamp, std::shared_ptr<SourceIdentifier> source,
	                                          std::shared_ptr<NetworkIdentifier> network);

protected:
	SimResetEvent() noexcept { AddInterface(SimResetEventBit); }
};

} // namespace Frames
