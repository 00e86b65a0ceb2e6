#pragma once

#include "Communication/PhysicalConnector.h"
#include "Core/Callback.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <atomic>
#include <memory>
#include <shared_mutex>

namespace Communication {

// The physical connector. It subscribes to the driver that its source handle finds for its
// DriverDescription and hands every event the driver reports to the attached cluster; the
// cluster offers traffic for the real bus back, which goes to the driver's SubmitEvent.
//
// The connections lock guards the attached cluster and the cached driver. The traffic paths
// hold it shared while they use them (so an event is never handed to a cluster after
// AttachToCluster has replaced it); a thread that already holds it for this connector (a
// driver confirming inside SubmitEvent, an ECU answering inside a delivery) does not take it
// again. Look-ups (source handle, driver, cluster) run with no lock held; their results are
// written under the exclusive lock, and subscriptions and notifications are released or sent
// after it is released. The blocking flags are mirrored in atomics, so the traffic paths read
// them without the configuration lock. Any thread may call any operation.
class PhysicalConnectorImpl final
    : public Runtime::ModelObject<PhysicalConnector, PhysicalConnector, PhysicalConnector::Configuration> {
public:
	explicit PhysicalConnectorImpl(const Configuration& config);
	~PhysicalConnectorImpl() override;

	std::shared_ptr<Frames::Driver> Driver() override;
	std::shared_ptr<Communication::Cluster> Cluster() override;
	void RefreshConnections() override;
	void AttachToCluster(const std::shared_ptr<Communication::Cluster>& cluster, bool permanent) override;
	IngressActions DefaultIngress(const Event& event) override;
	void DefaultEgress(const Event& event) override;
	IngressActions DefaultEgressImmediate(const Event& event) override;
	bool IngressBlocked() const override { return ingressBlocked.load(std::memory_order_acquire); }
	void IngressBlocked(bool blocked) override;
	bool EgressBlocked() const override { return egressBlocked.load(std::memory_order_acquire); }
	void EgressBlocked(bool blocked) override;
	void IncrementIngressCounter(IngressActions) override {}
	void IncrementEgressCounter() override {}

protected:
	void EnvironmentInitialize() override { RefreshConnections(); }
	void EnvironmentShutdown() override;

private:
	class SharedHold;

	// The driver the configured source handle finds now, or nothing; logs an unresolvable
	// handle. Takes no connections lock.
	std::shared_ptr<Frames::Driver> LookUpDriver();
	std::shared_ptr<Communication::Cluster> LookUpCluster();
	// Stores a looked-up driver unless a living one is cached meanwhile; returns the cached one.
	std::shared_ptr<Frames::Driver> CacheDriver(const std::shared_ptr<Frames::Driver>& found);
	// Attaches the cluster unless one is attached meanwhile; returns the attached one.
	std::shared_ptr<Communication::Cluster> AttachFound(const std::shared_ptr<Communication::Cluster>& found);
	void Notify(const std::shared_ptr<Communication::Cluster>& previous,
	            const std::shared_ptr<Communication::Cluster>& next);
	void SetBlocked(bool ingress, bool blocked);
	bool HeldByThisThread() const noexcept;

	mutable std::shared_mutex connections;
	std::shared_ptr<Communication::Cluster> attached;
	std::weak_ptr<Frames::Driver> cachedDriver;
	Core::CallbackHandle subscription;
	std::atomic<bool> ingressBlocked{false}, egressBlocked{false};
};

} // namespace Communication
