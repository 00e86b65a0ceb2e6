#pragma once

#include "Communication/Architecture.h"
#include "Communication/Connector.h"
#include "Core/Callback.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Communication/ECU.pb.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Core {
class ResolverCollection;
class ResolverOwningCollection;
} // namespace Core

namespace Communication {

class Channel;
class Controller;
class Stack;

// ECU describes the presence of a microcontroller in the vehicle: the run-time environment of
// one simulated or observed control unit. It follows the controllers linked into its
// Controllers collection (one handler on each controller's OnEvent) and, while its mode is
// Passive or Active, owns a stack (child "Stack") for which every controller is configured:
// controller events go into the stack, points out of the stack go into the ECU as an
// environment, and transmit data-link points go on to the controller they name. In mode
// Disabled there is no stack and controller events are ignored.
//
// Locks, always in this order: the configuration lock (recursive), the mode lock (writer while
// a mode is applied), the controller lock (UpdateControllers). Controller event handlers run on
// driver and channel threads and take none of them: they copy the stack reference atomically.
// Handlers are registered and dropped with no ECU lock held by their callers' threads at the
// time the drop waits.
class ECU : public Runtime::ModelObject<ECU, Architecture, morvadelle::tarqo::rpc::Communication::ECU>,
            public Core::CallbackOwner {
public:
	using Mode = morvadelle::tarqo::rpc::Communication::ECUMode;
	using IngressActions = Connector::IngressActions;

	// A new ECU holding a copy of the configuration (mode Disabled by default), not yet
	// initialised: no stack and no collections until Initialize.
	static std::shared_ptr<ECU> New(const Configuration& config = {});
	~ECU() override;

	// Creates or takes the five collections ("Connectors", "Controllers", "Owned Connectors",
	// "Owned Controllers", "Transmits"), adds the transmitting function blocks as components,
	// follows the Controllers collection and applies the configured mode.
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;
	// Marks the application dirty and applies the configured mode.
	void MarkApplicationDirty() override;

	// Set the mode for this ECU. This will update the ECU configuration. Disabled is a powered
	// off ECU; Passive receives but never interacts with the network; Active emulates the
	// real-world ECU as closely as possible. A value outside the three is refused with an Error.
	void SetMode(Mode newMode);
	// The mode last applied.
	Mode CurrentMode() const;

	// Create a new ECU-owned controller and connector, connecting this ECU to the provided
	// Channel; a listen-only controller does not influence the channel (ACKs, transmits, etc.).
	// The controller is subscribed (and, with a stack, configured) when this returns.
	std::pair<std::shared_ptr<Controller>, std::shared_ptr<Connector>> ConnectToChannel(
	    const std::shared_ptr<Channel>& channel, bool listenOnly);

	const std::shared_ptr<Core::ResolverCollection>& Connectors() const { return connectors; }
	const std::shared_ptr<Core::ResolverCollection>& Controllers() const { return controllers; }
	const std::shared_ptr<Core::ResolverOwningCollection>& OwnedConnectors() const { return ownedConnectors; }
	const std::shared_ptr<Core::ResolverOwningCollection>& OwnedControllers() const { return ownedControllers; }
	const std::shared_ptr<Core::ResolverOwningCollection>& Transmits() const { return transmits; }

protected:
	using ModelObject::ModelObject;

	// What a mode switch or controller update gives up: dropped once no ECU lock is held.
	struct Released {
		std::vector<Core::CallbackHandle> handles;
		std::vector<std::shared_ptr<Communication::Stack>> stacks;
	};

	// Applies a mode; the caller holds the configuration lock.
	void SwitchMode(int32_t newMode, Released& released);
	// Reconciles the ECU with the members of its Controllers collection.
	void UpdateControllers(Released& released);
	// Applies the topology's triggerings to the stack while the ECU runs; the ECU object itself
	// has none to apply.
	virtual void UpdateTriggerings();

private:
	IngressActions OnControllerEvent(const std::weak_ptr<Controller>& controller,
	                                 const std::shared_ptr<Frames::NetworkEvent>& event);
	void Transmit(const std::shared_ptr<Runtime::Point>& point);

	std::shared_ptr<Core::ResolverCollection> connectors;
	std::shared_ptr<Core::ResolverCollection> controllers;
	std::shared_ptr<Core::ResolverOwningCollection> ownedConnectors;
	std::shared_ptr<Core::ResolverOwningCollection> ownedControllers;
	std::shared_ptr<Core::ResolverOwningCollection> transmits;

	std::mutex controllerMutex;
	std::unordered_map<const Controller*, Core::CallbackHandle> controllerRegistrations;
	std::vector<std::shared_ptr<Controller>> knownControllers;
	std::shared_ptr<Communication::Stack> configuredStack;
	std::vector<std::shared_ptr<Controller>> configuredControllers;

	mutable std::shared_mutex modeMutex;
	std::vector<Core::CallbackHandle> stackRegistrations;
	int32_t currentMode = morvadelle::tarqo::rpc::Communication::Disabled;
};

inline const Core::Serializer<ECU, ECU::Configuration> ecuSerializer{Core::SerializerKeys::Of("Communication::ECU")};

} // namespace Communication
