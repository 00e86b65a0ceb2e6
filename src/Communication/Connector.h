#pragma once

#include "Core/Function.h"
#include "Core/ObjectLevels.h"
#include "Frames/NetworkEvent.h"
#include "Runtime/Component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Communication {

class Channel;
class Controller;
class ConnectorPort;

// An ECU uses Connector elements in order to describe its bus interfaces and to specify the
// sending/receiving behavior. A connector joins one controller of an ECU to one channel of a
// cluster; the channel offers every event to the connector's Ingress and sums the votes.
// The bus templates (ConnectorBase) implement every operation.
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

	using Event = std::shared_ptr<Frames::NetworkEvent>;
	using IngressFunction = Core::Function<IngressActions(const Event&)>;
	using EgressFunction = Core::Function<void(const Event&)>;

	// Binds the three slots to DefaultIngress, DefaultEgress and DefaultEgressImmediate of this
	// object through the virtual call, so that an override changes the slot's behaviour too.
	Connector();

	// The connector's controller (empty when there is none); may throw the resolver's not-found
	// or several-match exception.
	virtual std::shared_ptr<Communication::Controller> Controller() = 0;
	// Resolves the controller and the channel again.
	virtual void RefreshActiveControllerAndChannel() = 0;
	// The attached channel, attaching to the configured one when none is; empty when none.
	virtual std::shared_ptr<Communication::Channel> Channel() = 0;
	virtual std::vector<std::shared_ptr<ConnectorPort>> GetPorts() const = 0;
	virtual void AddPort(const std::shared_ptr<ConnectorPort>& port, bool permanent) = 0;
	// Attaches to the channel, leaving the previous one; an empty channel only detaches.
	virtual void AttachToChannel(const std::shared_ptr<Communication::Channel>& channel, bool permanent) = 0;
	virtual IngressActions DefaultIngress(const Event& event) = 0;
	virtual void DefaultEgress(const Event& event) = 0;
	virtual IngressActions DefaultEgressImmediate(const Event& event) = 0;
	virtual bool IngressBlocked() const = 0;
	virtual void SetIngressBlocked(bool blocked) = 0;
	virtual bool EgressBlocked() const = 0;
	virtual void SetEgressBlocked(bool blocked) = 0;
	// Called by the channel after offering an event to the connector, and after accepting one
	// the connector submitted.
	virtual void IncrementIngressCounter(IngressActions action) = 0;
	virtual void IncrementEgressCounter() = 0;

	// Asked by the channel for every event offered to the connector.
	IngressFunction Ingress;
	// The ECU side's way to transmit.
	EgressFunction Egress;
	// Transmission that returns the bus's verdict at once.
	IngressFunction EgressImmediate;
};

} // namespace Communication
