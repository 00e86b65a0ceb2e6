#pragma once
// A channel in direct mode: SubmitTraffic offers the event to every attached connector's
// Ingress (a snapshot of the list, no lock held while calling out), counts each vote on the
// connector, and offers an event that a connector submitted to the cluster's physical
// connectors too. No scheduler, statistics or triggerings.

#include "Communication/Channel.h"
#include "Communication/Cluster.h"
#include "Communication/Connector.h"
#include "support/TestConnector.h"
#include "support/TestController.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

class TestChannel : public Communication::Channel {
public:
	static std::shared_ptr<TestChannel> New() { return std::make_shared<TestChannel>(); }

	SerializeResult Serialize() const override { return {}; }
	void EnqueueEvent(const Event& event, const std::shared_ptr<Communication::Connector>& connector) override {
		SubmitTraffic(event, connector);
	}
	SubmissionResult SubmitTraffic(const Event& event, const std::shared_ptr<Communication::Connector>& source) override {
		if (!event)
			return SubmissionResult::Reject();
		SubmissionResult result;
		for (auto& connector : Connectors()) {
			auto vote = connector->Ingress(event);
			result.AddResult(vote);
			connector->IncrementIngressCounter(vote);
		}
		if (source) {
			source->IncrementEgressCounter();
			if (auto c = cluster.lock())
				c->OfferToPhysicalConnectors(event, result);
		}
		std::lock_guard lock(mutex);
		lastEvent = event;
		++totalTraffic;
		return result;
	}
	std::shared_ptr<Communication::Cluster> Cluster() override { return cluster.lock(); }
	std::vector<std::shared_ptr<Communication::Connector>> Connectors() const override {
		std::lock_guard lock(mutex);
		return connectors;
	}
	bool EnableComStack() const override { return enableComStack; }
	void SetEnableComStack(bool enable) override { enableComStack = enable; }
	bool OffloadProcessing() const override { return false; }
	void SetOffloadProcessing(bool) override {}
	std::vector<std::string> RecommendedMappings() const override { return {}; }
	void AddFrameTriggering(const std::shared_ptr<Communication::FrameTriggering>& triggering, bool) override {
		{
			std::lock_guard lock(mutex);
			frameTriggerings.push_back(triggering);
		}
		OnFrameTriggeringsChanged(triggering, true);
		OnTriggeringsChanged();
	}
	std::vector<std::shared_ptr<Communication::FrameTriggering>> FrameTriggerings() const override {
		std::lock_guard lock(mutex);
		return frameTriggerings;
	}
	void AddPDUTriggering(const std::shared_ptr<Communication::PDUTriggering>& triggering, bool) override {
		{
			std::lock_guard lock(mutex);
			pduTriggerings.push_back(triggering);
		}
		OnTriggeringsChanged();
	}
	std::vector<std::shared_ptr<Communication::PDUTriggering>> PDUTriggerings() const override {
		std::lock_guard lock(mutex);
		return pduTriggerings;
	}
	std::vector<std::shared_ptr<Communication::Triggering>> Triggerings() const override { return {}; }
	std::shared_ptr<Runtime::Signal> UtilizationPercent() const override { return nullptr; }
	float MeasurePercentOfSecond(const Event&) const override { return 0.0f; }
	Event LastEvent() const override {
		std::lock_guard lock(mutex);
		return lastEvent;
	}
	uint64_t TotalTraffic() const override {
		std::lock_guard lock(mutex);
		return totalTraffic;
	}
	// A test controller attached through a new test connector; both uninitialised.
	std::pair<std::shared_ptr<Communication::Controller>, std::shared_ptr<Communication::Connector>> NewAttachedController(
	    const std::string&, bool) override {
		auto controller = TestController::New();
		auto connector = TestConnector::New(controller);
		connector->AttachToChannel(std::static_pointer_cast<Channel>(shared_from_this()), false);
		return {controller, connector};
	}
	std::shared_ptr<Communication::Connector> NewConnector() override { return TestConnector::New(); }
	void ConnectAutoAttachConnectors(bool) override {}
	bool IsDiscovery() const override { return discovery; }
	void NotifyOfConnectorAddition(const std::shared_ptr<Communication::Connector>& connector) override {
		std::lock_guard lock(mutex);
		if (connector && std::find(connectors.begin(), connectors.end(), connector) == connectors.end())
			connectors.push_back(connector);
	}
	void NotifyOfConnectorRemoval(const std::shared_ptr<Communication::Connector>& connector) override {
		std::lock_guard lock(mutex);
		std::erase(connectors, connector);
	}

	std::weak_ptr<Communication::Cluster> cluster;
	bool discovery = false;
	bool enableComStack = false;

private:
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Communication::Connector>> connectors;
	std::vector<std::shared_ptr<Communication::FrameTriggering>> frameTriggerings;
	std::vector<std::shared_ptr<Communication::PDUTriggering>> pduTriggerings;
	Event lastEvent;
	uint64_t totalTraffic = 0;
};

} // namespace TestSupport
