#pragma once
// A controller that records what it is given: observed and submitted events, and the stacks it
// was configured into or out of. ObserveEvent raises OnEvent and answers the handlers' strongest
// vote (Rejected over Forwarded over Received over Ignored), or `answer` when none is added.

#include "Communication/Connector.h"
#include "Communication/Controller.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

class TestController : public Communication::Controller {
public:
	using IngressActions = Communication::Connector::IngressActions;

	static std::shared_ptr<TestController> New() { return std::make_shared<TestController>(); }

	SerializeResult Serialize() const override { return {}; }
	std::string DriverDescription() const override { return driverDescription; }
	std::optional<std::string> ChannelName() const override { return channelName; }
	// Set by the test (the connector double's factory is not reachable from here).
	std::shared_ptr<Communication::Connector> NewConnector() override { return newConnector ? newConnector() : nullptr; }
	OnEventCallback& OnEvent() override { return onEvent; }
	IngressActions ObserveEvent(const Event& event) override {
		{
			std::lock_guard lock(mutex);
			observed.push_back(event);
		}
		std::optional<IngressActions> strongest;
		onEvent.ForEachNative([&](const auto& handler) {
			auto vote = handler(event);
			if (!strongest || static_cast<int>(vote) > static_cast<int>(*strongest))
				strongest = vote;
		});
		return strongest.value_or(answer);
	}
	void SubmitEvent(const Event& event) override {
		std::lock_guard lock(mutex);
		submitted.push_back(event);
	}
	IngressActions SubmitEventImmediate(const Event& event) override {
		SubmitEvent(event);
		return answer;
	}
	void ConfigureStack(const std::shared_ptr<Communication::Stack>& stack) const override {
		std::lock_guard lock(mutex);
		configured.push_back(stack);
	}
	void UnconfigureStack(const std::shared_ptr<Communication::Stack>& stack) const override {
		std::lock_guard lock(mutex);
		unconfigured.push_back(stack);
	}

	std::vector<Event> Observed() const {
		std::lock_guard lock(mutex);
		return observed;
	}
	std::vector<Event> Submitted() const {
		std::lock_guard lock(mutex);
		return submitted;
	}

	IngressActions answer = IngressActions::Received;
	std::string driverDescription;
	std::optional<std::string> channelName;
	std::function<std::shared_ptr<Communication::Connector>()> newConnector;
	mutable std::vector<std::shared_ptr<Communication::Stack>> configured, unconfigured;

private:
	mutable std::mutex mutex;
	OnEventCallback onEvent;
	std::vector<Event> observed, submitted;
};

} // namespace TestSupport
