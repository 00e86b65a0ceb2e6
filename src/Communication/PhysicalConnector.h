#pragma once

#include "Communication/Connector.h"
#include "Core/Function.h"
#include "Frames/Driver.h"
#include "Frames/NetworkEvent.h"
#include "Runtime/Component.h"

#include <memory>

namespace morvadelle::tarqo::rpc::Communication {
class PhysicalConnector;
}

namespace Communication {

class Cluster;

// A connection between a Driver and a Cluster. Events the
// driver reports go to the Egress slot (by default to the attached cluster); the cluster
// offers traffic bound for the real bus to the Ingress slot (by default to the driver). Each
// direction can be blocked, each slot replaced by native code or a Python callable.
class PhysicalConnector : public Runtime::Component {
public:
	using Event = std::shared_ptr<Frames::NetworkEvent>;
	using IngressActions = Connector::IngressActions;
	using IngressFunction = Core::Function<IngressActions(const Event&)>;
	using EgressFunction = Core::Function<void(const Event&)>;
	using Configuration = morvadelle::tarqo::rpc::Communication::PhysicalConnector;

	// The vote for a driver's answer: Nop is Ignored, Requested and Successful are Forwarded,
	// Failed (and anything else) is Rejected.
	static IngressActions VoteOf(Frames::Driver::IngressResult result) noexcept {
		switch (result) {
		case Frames::Driver::IngressResult::Nop:
			return IngressActions::Ignored;
		case Frames::Driver::IngressResult::Requested:
		case Frames::Driver::IngressResult::Successful:
			return IngressActions::Forwarded;
		default:
			return IngressActions::Rejected;
		}
	}

	// A connector holding a copy of the configuration; neither initialised nor attached.
	static std::shared_ptr<PhysicalConnector> New(const Configuration& config);

	// Binds the three slots to DefaultIngress, DefaultEgress and DefaultEgressImmediate of this
	// object through the virtual call.
	PhysicalConnector();

	// The driver: the cached one while it lives, else looked up through the source handle.
	virtual std::shared_ptr<Frames::Driver> Driver() = 0;
	// The attached cluster, attaching to the configured one when none is; empty when none.
	virtual std::shared_ptr<Communication::Cluster> Cluster() = 0;
	virtual void RefreshConnections() = 0;
	// Attach this connector to the given cluster, removing the PhysicalConnector from a
	// previously attached cluster, if present.
	virtual void AttachToCluster(const std::shared_ptr<Communication::Cluster>& cluster, bool permanent) = 0;
	virtual IngressActions DefaultIngress(const Event& event) = 0;
	virtual void DefaultEgress(const Event& event) = 0;
	virtual IngressActions DefaultEgressImmediate(const Event& event) = 0;
	virtual bool IngressBlocked() const = 0;
	virtual void IngressBlocked(bool blocked) = 0;
	virtual bool EgressBlocked() const = 0;
	virtual void EgressBlocked(bool blocked) = 0;
	virtual void IncrementIngressCounter(IngressActions action) = 0;
	virtual void IncrementEgressCounter() = 0;

	// Offered traffic bound for the real bus; returns the vote.
	IngressFunction Ingress;
	// Every event the driver reports.
	EgressFunction Egress;
	IngressFunction EgressImmediate;
};

} // namespace Communication
