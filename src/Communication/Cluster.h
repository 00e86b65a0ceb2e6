#pragma once

#include "Communication/Channel.h"
#include "Core/ObjectLevels.h"
#include "Frames/NetworkEvent.h"
#include "Runtime/Component.h"

#include <memory>
#include <vector>

namespace Communication {

class PhysicalConnector;

// Cluster is the main element to describe the topological connection of communicating ECUs.
// A cluster describes the ensemble of ECUs, which are linked by a communication medium of
// arbitrary topology (bus, star, ring, ...). The nodes within the cluster share the same
// communication protocol, which may be event-triggered, time-triggered or a combination of
// both. A Cluster aggregates one or more physical channels.
//
// The bus template (ClusterBase) implements every operation.
class Cluster : public Runtime::Component {
public:
	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationCluster; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationCluster || Runtime::Component::IsObjectLevel(level);
	}

	using Event = std::shared_ptr<Frames::NetworkEvent>;

	// Records the channel in the configuration ("The specified channel is already owned by the
	// cluster" when it is listed already).
	virtual void AddChannel(const std::shared_ptr<Channel>& channel) = 0;
	virtual void RemoveChannel(const std::shared_ptr<Channel>& channel) = 0;
	// The channels, in list order.
	virtual std::vector<std::shared_ptr<Channel>> GetChannels() = 0;
	// A copy of the list of attached physical connectors.
	virtual std::vector<std::shared_ptr<PhysicalConnector>> GetPhysicalConnectors() const = 0;
	// Offers an event one of the channel's connectors submitted to the Ingress of every
	// physical connector and adds their votes to the result.
	virtual void OfferToPhysicalConnectors(const Event& event, Channel::SubmissionResult& result) = 0;
	// Told by a physical connector that attaches to or leaves the cluster; an empty argument is
	// refused with a log line.
	virtual void NotifyOfConnectorAddition(const std::shared_ptr<PhysicalConnector>& connector) = 0;
	virtual void NotifyOfConnectorRemoval(const std::shared_ptr<PhysicalConnector>& connector) = 0;
	// Hands an event from the physical side to every channel, in list order.
	virtual void EnqueueToChannels(const Event& event) = 0;
};

} // namespace Communication
