#pragma once

#include "Communication/Connector.h"
#include "Core/Callback.h"
#include "Core/ObjectLevels.h"
#include "Frames/NetworkEvent.h"
#include "Runtime/Component.h"

#include <memory>
#include <optional>
#include <string>

namespace Communication {

class Stack;

// A bus controller of an ECU: between the ECU's stack, the connectors that join it to
// channels and, optionally, the driver of a frame source. The bus template (ControllerBase)
// implements every operation.
class Controller : public Runtime::Component {
public:
	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationController; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationController || Runtime::Component::IsObjectLevel(level);
	}

	using Event = std::shared_ptr<Frames::NetworkEvent>;
	using OnEventCallback = Core::Callback<Connector::IngressActions(const Event&)>;

	// The configured driver description.
	virtual std::string DriverDescription() const = 0;
	// The IDs of the channels of the controller's connectors joined by ", "; none without one.
	virtual std::optional<std::string> ChannelName() const = 0;
	// A new connector of the controller's bus type for this controller, not yet initialised.
	virtual std::shared_ptr<Connector> NewConnector() = 0;
	// Raised by ObserveEvent with every event a channel delivers to the controller.
	virtual OnEventCallback& OnEvent() = 0;
	// Notify the controller of a network event that has occurred. For example, the network may
	// call this function to notify the controller of an incoming Frame.
	virtual Connector::IngressActions ObserveEvent(const Event& event) = 0;
	// Asks the controller to act on the event, for example to transmit a frame.
	virtual void SubmitEvent(const Event& event) = 0;
	virtual Connector::IngressActions SubmitEventImmediate(const Event& event) = 0;
	// Adds the controller's point processors to the stack and configures them; may throw a
	// standard exception.
	virtual void ConfigureStack(const std::shared_ptr<Stack>& stack) const = 0;
	// Removes the controller's point processors from the stack; may throw a standard exception.
	virtual void UnconfigureStack(const std::shared_ptr<Stack>& stack) const = 0;
};

} // namespace Communication
