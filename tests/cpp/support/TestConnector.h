#pragma once
// A connector between a controller and a channel, held directly (no resolver look-up): by
// default it hands offered events to its controller's ObserveEvent and its egress to the
// channel with itself as the source. It counts what the channel tells it. The channel is held
// weakly (the channel holds its connectors), so a test that forgets to detach leaks nothing.

#include "Communication/Channel.h"
#include "Communication/Connector.h"
#include "Communication/Controller.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace TestSupport {

class TestConnector : public Communication::Connector {
public:
	static std::shared_ptr<TestConnector> New(const std::shared_ptr<Communication::Controller>& controller = nullptr) {
		auto connector = std::make_shared<TestConnector>();
		connector->controller = controller;
		return connector;
	}

	SerializeResult Serialize() const override { return {}; }
	std::shared_ptr<Communication::Controller> Controller() override { return controller.lock(); }
	void RefreshActiveControllerAndChannel() override { ++refreshes; }
	std::shared_ptr<Communication::Channel> Channel() override {
		std::lock_guard lock(mutex);
		return channel.lock();
	}
	std::vector<std::shared_ptr<Communication::ConnectorPort>> GetPorts() const override {
		std::lock_guard lock(mutex);
		return ports;
	}
	void AddPort(const std::shared_ptr<Communication::ConnectorPort>& port, bool) override {
		std::lock_guard lock(mutex);
		ports.push_back(port);
	}
	// Leaves the previous channel and joins the new one, telling both (after unlocking).
	void AttachToChannel(const std::shared_ptr<Communication::Channel>& newChannel, bool) override {
		std::shared_ptr<Communication::Channel> previous;
		{
			std::lock_guard lock(mutex);
			previous = channel.lock();
			if (previous == newChannel)
				return;
			channel = newChannel;
		}
		auto self = std::static_pointer_cast<Connector>(shared_from_this());
		if (previous)
			previous->NotifyOfConnectorRemoval(self);
		if (newChannel)
			newChannel->NotifyOfConnectorAddition(self);
	}
	IngressActions DefaultIngress(const Event& event) override {
		if (ingressBlocked)
			return IngressActions::Ignored;
		auto c = controller.lock();
		return c ? c->ObserveEvent(event) : IngressActions::Ignored;
	}
	void DefaultEgress(const Event& event) override {
		if (egressBlocked)
			return;
		if (auto c = Channel())
			c->EnqueueEvent(event, std::static_pointer_cast<Connector>(shared_from_this()));
	}
	IngressActions DefaultEgressImmediate(const Event& event) override {
		auto c = Channel();
		if (egressBlocked || !c)
			return IngressActions::Ignored;
		return c->SubmitTraffic(event, std::static_pointer_cast<Connector>(shared_from_this())).VotedResult();
	}
	bool IngressBlocked() const override { return ingressBlocked; }
	void SetIngressBlocked(bool blocked) override { ingressBlocked = blocked; }
	bool EgressBlocked() const override { return egressBlocked; }
	void SetEgressBlocked(bool blocked) override { egressBlocked = blocked; }
	void IncrementIngressCounter(IngressActions action) override {
		auto index = static_cast<std::size_t>(action);
		if (index < 4)
			++ingressCounters[index];
	}
	void IncrementEgressCounter() override { ++egressCounter; }

	std::weak_ptr<Communication::Controller> controller;
	std::atomic<bool> ingressBlocked{false}, egressBlocked{false};
	std::atomic<uint64_t> ingressCounters[4] = {0, 0, 0, 0};
	std::atomic<uint64_t> egressCounter{0};
	std::atomic<int> refreshes{0};

private:
	mutable std::mutex mutex;
	std::weak_ptr<Communication::Channel> channel;
	std::vector<std::shared_ptr<Communication::ConnectorPort>> ports;
};

} // namespace TestSupport
