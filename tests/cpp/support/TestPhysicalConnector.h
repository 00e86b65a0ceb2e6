#pragma once
// A physical connector whose driver and cluster are set directly: events of the driver go to
// the Egress slot, which hands them to the cluster; the Ingress slot submits to the driver and
// turns its answer into a vote (Nop: Ignored; Requested, Successful: Forwarded; else Rejected).
// The cluster is held weakly (the cluster holds its physical connectors).

#include "Communication/Cluster.h"
#include "Communication/PhysicalConnector.h"
#include "Core/Callback.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace TestSupport {

class TestPhysicalConnector : public Communication::PhysicalConnector {
public:
	static std::shared_ptr<TestPhysicalConnector> New() { return std::make_shared<TestPhysicalConnector>(); }

	SerializeResult Serialize() const override { return {}; }
	// Holds the driver weakly and subscribes the Egress slot to its events.
	void SetDriver(const std::shared_ptr<Frames::Driver>& newDriver) {
		std::lock_guard lock(mutex);
		driver = newDriver;
		subscription.reset();
		if (newDriver)
			subscription = newDriver->OnEvent().Add([this](const Event& event) { Egress(event); });
	}
	std::shared_ptr<Frames::Driver> Driver() override {
		std::lock_guard lock(mutex);
		return driver.lock();
	}
	std::shared_ptr<Communication::Cluster> Cluster() override {
		std::lock_guard lock(mutex);
		return cluster.lock();
	}
	void RefreshConnections() override { ++refreshes; }
	void AttachToCluster(const std::shared_ptr<Communication::Cluster>& newCluster, bool) override {
		std::shared_ptr<Communication::Cluster> previous;
		{
			std::lock_guard lock(mutex);
			previous = cluster.lock();
			if (previous == newCluster)
				return;
			cluster = newCluster;
		}
		auto self = std::static_pointer_cast<PhysicalConnector>(shared_from_this());
		if (previous)
			previous->NotifyOfConnectorRemoval(self);
		if (newCluster)
			newCluster->NotifyOfConnectorAddition(self);
	}
	IngressActions DefaultIngress(const Event& event) override {
		auto d = Driver();
		if (ingressBlocked || !d)
			return IngressActions::Ignored;
		return VoteOf(d->SubmitEvent(event));
	}
	void DefaultEgress(const Event& event) override {
		if (egressBlocked)
			return;
		if (auto c = Cluster())
			c->EnqueueToChannels(event);
	}
	IngressActions DefaultEgressImmediate(const Event&) override { return IngressActions::Ignored; }
	bool IngressBlocked() const override { return ingressBlocked; }
	void IngressBlocked(bool blocked) override { ingressBlocked = blocked; }
	bool EgressBlocked() const override { return egressBlocked; }
	void EgressBlocked(bool blocked) override { egressBlocked = blocked; }
	void IncrementIngressCounter(IngressActions) override {}
	void IncrementEgressCounter() override {}

	std::atomic<bool> ingressBlocked{false}, egressBlocked{false};
	std::atomic<int> refreshes{0};

private:
	mutable std::mutex mutex;
	std::weak_ptr<Frames::Driver> driver;
	std::weak_ptr<Communication::Cluster> cluster;
	Core::CallbackHandle subscription;
};

} // namespace TestSupport
