#pragma once
// A cluster over channels and physical connectors held in plain lists: events from the
// physical side go to every channel without a source connector, and traffic of the channels
// is offered to every physical connector's Ingress, whose votes join the result.

#include "Communication/Channel.h"
#include "Communication/Cluster.h"
#include "Communication/PhysicalConnector.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace TestSupport {

class TestCluster : public Communication::Cluster {
public:
	static std::shared_ptr<TestCluster> New() { return std::make_shared<TestCluster>(); }

	SerializeResult Serialize() const override { return {}; }
	void AddChannel(const std::shared_ptr<Communication::Channel>& channel) override {
		std::lock_guard lock(mutex);
		if (std::find(channels.begin(), channels.end(), channel) != channels.end())
			throw std::runtime_error("The specified channel is already owned by the cluster");
		channels.push_back(channel);
	}
	void RemoveChannel(const std::shared_ptr<Communication::Channel>& channel) override {
		std::lock_guard lock(mutex);
		std::erase(channels, channel);
	}
	std::vector<std::shared_ptr<Communication::Channel>> GetChannels() override {
		std::lock_guard lock(mutex);
		return channels;
	}
	std::vector<std::shared_ptr<Communication::PhysicalConnector>> GetPhysicalConnectors() const override {
		std::lock_guard lock(mutex);
		return physicalConnectors;
	}
	void OfferToPhysicalConnectors(const Event& event, Communication::Channel::SubmissionResult& result) override {
		for (auto& connector : GetPhysicalConnectors())
			result.AddResult(connector->Ingress(event));
	}
	void NotifyOfConnectorAddition(const std::shared_ptr<Communication::PhysicalConnector>& connector) override {
		std::lock_guard lock(mutex);
		if (connector && std::find(physicalConnectors.begin(), physicalConnectors.end(), connector) == physicalConnectors.end())
			physicalConnectors.push_back(connector);
	}
	void NotifyOfConnectorRemoval(const std::shared_ptr<Communication::PhysicalConnector>& connector) override {
		std::lock_guard lock(mutex);
		std::erase(physicalConnectors, connector);
	}
	void EnqueueToChannels(const Event& event) override {
		for (auto& channel : GetChannels())
			channel->EnqueueEvent(event, nullptr);
	}

private:
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Communication::Channel>> channels;
	std::vector<std::shared_ptr<Communication::PhysicalConnector>> physicalConnectors;
};

} // namespace TestSupport
