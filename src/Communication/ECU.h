#pragma once

#include "Communication/Architecture.h"
#include "Communication/Connector.h"
#include "Communication/SocketConnectionBundle.h"
#include "Core/Callback.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "Runtime/Value.h"
#include "morvadelle/tarqo/rpc/Communication/ECU.pb.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Core {
class Application;
class ResolverCollection;
class ResolverOwningCollection;
} // namespace Core

namespace Runtime {
class Scheduler;
}

namespace Scripting {
class FunctionBlock;
}

namespace SOMEIP {
class HostInterface;
}

namespace Communication {

class Channel;
class ConnectorPort;
class Controller;
class ISignal;
class ISignalGroup;
class ISignalIPDU;
class NetworkEndpoint;
class SocketAddress;
class Stack;
class Triggering;

// ECU describes the presence of a microcontroller in the vehicle: the run-time environment of
// one simulated or observed control unit. It follows the controllers linked into its
// Controllers collection (one handler on each controller's OnEvent) and, while its mode is
// Passive or Active, owns a stack (child "Stack") for which every controller is configured:
// controller events go into the stack, points out of the stack go into the ECU as an
// environment, and transmit data-link points go on to the controller they name. In mode
// Disabled there is no stack and controller events are ignored.
//
// While it runs, the ECU keeps its stack in step with the topology (UpdateTriggerings): the
// triggerings of its connectors' channels that list one of its connectors' ports configure the
// stack through their hooks, and so do the network endpoints and socket-connection bundles its
// Ethernet connectors take part in. The update runs at start, on a mode change, and whenever
// the Connectors collection, a channel's triggerings or a triggering's ports change.
//
// Locks, always in this order: the configuration lock (recursive), the mode lock (writer while
// a mode is applied), the controller lock (UpdateControllers). Controller event handlers run on
// driver and channel threads and take none of them: they copy the stack reference atomically.
// Handlers are registered and dropped with no ECU lock held by their callers' threads at the
// time the drop waits. The triggering update holds none of these locks while it calls out: one
// update runs at a time, and a request made while one runs (from any thread, a hook of that
// very update included) only asks it to run once more, so no change is lost and none waits.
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

	// Sends the signal: a valid transmit point of the physical value (or none) goes into the ECU
	// (into its stack, or only to the environment while the ECU has none). The sending
	// operations take no ECU lock; any thread may call them.
	void SetSignal(const std::shared_ptr<ISignal>& signal, const std::optional<Runtime::Value>& physicalValue);
	// The same for the one signal the resolver lookup text designates: the resolver's not-found
	// and several-match errors, std::bad_cast when only objects of other classes match.
	void SetSignal(const std::string& signalResolverLookup, const std::optional<Runtime::Value>& physicalValue);
	// Sends a valid transmit point of the signal group.
	void SendSignalGroup(const std::shared_ptr<ISignalGroup>& signalGroup);
	void SendSignalGroup(const std::string& signalGroupResolverLookup);
	// Sends a transmit point of the I-PDU with an empty payload.
	void TriggerIPDUSend(const std::shared_ptr<ISignalIPDU>& signalPdu);
	void TriggerIPDUSend(const std::string& signalPduResolverLookup);
	// Links the function block under Transmits and runs every transmitting function block as a
	// child component of the ECU.
	void AddTransmit(const std::shared_ptr<Scripting::FunctionBlock>& transmit);

	// Brings the ECU's stack in line with the topology (see the class comment); does nothing
	// without a stack. Failures of single hooks are logged and skipped; a failing large update
	// (run as a scheduled task) is thrown again and leaves the applied state as it was. Any
	// thread may call it; a call made while an update runs returns at once (that update repeats).
	void UpdateTriggerings();

	// While set, the ECU's SOME/IP hosts are not brought up when the scheduler starts.
	void SuppressSOMEIPScheduler(bool suppress) { someipSchedulerSuppressed.store(suppress); }
	// The SOME/IP hosts of the ECU's stack.
	std::vector<std::shared_ptr<SOMEIP::HostInterface>> SOMEIPInterfaces() const;

	// One role of the ECU in one socket-connection bundle, as seen through one of its connectors.
	struct SocketGroup {
		std::string name; // the bundle's ID
		std::shared_ptr<SocketAddress> serverPort;
		std::vector<SocketConnectionBundle::Connection> connections;
		std::vector<SocketConnectionBundle::PDUIdentifier> pduIdentifiers;
		int32_t side = 0; // SocketConnectionBundle::Side, never NONE in a group
		int32_t lengthEncoding = 0;

		// Same side and server port, and the same connections in any order (compared serialised).
		bool operator==(const SocketGroup& other) const;
	};

protected:
	using ModelObject::ModelObject;

	// What a mode switch or controller update gives up: dropped once no ECU lock is held.
	struct Released {
		std::vector<Core::CallbackHandle> handles;
		std::vector<std::shared_ptr<Communication::Stack>> stacks;
		// A running ECU got a stack or kept its stack: run the triggering update once unlocked.
		bool updateTriggerings = false;
	};

	// Applies a mode; the caller holds the configuration lock.
	void SwitchMode(int32_t newMode, Released& released);
	// Reconciles the ECU with the members of its Controllers collection.
	void UpdateControllers(Released& released);

	// Appends the connector's role in the bundle to the groups; a connector without a side is
	// reported and adds nothing, nor does a bundle without server port or connections for it.
	virtual void DescribeBundleRole(const std::shared_ptr<SocketConnectionBundle>& bundle,
	                                const std::shared_ptr<Connector>& connector, std::vector<SocketGroup>& groups);
	// Whether the socket address concerns the connector: no value when it does not, else whether
	// the network endpoint is served listen-only (the ECU's own answer: false).
	virtual std::optional<bool> ClaimSocketAddress(const std::shared_ptr<SocketAddress>& socketAddress,
	                                               const std::shared_ptr<Connector>& connector);
	// Configures the stack's AUTOSAR Classic processor for one new socket group.
	virtual void ConfigureSocketGroup(const SocketGroup& group, Core::Application* app,
	                                  const std::shared_ptr<Communication::Stack>& stack);
	// Builds the ECU's SOME/IP hosts and services for its stack.
	virtual void ConfigureSOMEIP();

	void ComponentStart() override;
	void ComponentStop() override;

	// The SOME/IP hosts; ConfigureSOMEIP fills them for the current stack.
	mutable std::mutex someipMutex;
	std::vector<std::shared_ptr<SOMEIP::HostInterface>> someipInterfaces;

private:
	struct TriggeringEntry {
		std::shared_ptr<Connector> connector;
		std::shared_ptr<ConnectorPort> port;
		std::shared_ptr<Triggering> triggering;
		bool operator==(const TriggeringEntry&) const = default;
	};
	struct NetworkEndpointEntry {
		std::shared_ptr<NetworkEndpoint> endpoint;
		std::shared_ptr<Controller> controller;
		bool listenOnly = false;
		bool operator==(const NetworkEndpointEntry&) const = default;
	};
	struct Topology {
		std::vector<TriggeringEntry> triggerings;
		std::vector<NetworkEndpointEntry> endpoints;
		std::vector<SocketGroup> socketGroups;
	};

	// One pass of the update over the stack.
	void UpdateTriggeringsOnce(const std::shared_ptr<Communication::Stack>& stack);
	Topology CollectTopology();
	// Subscribes the handler that reruns the update to a channel's or a triggering's change
	// callback, once per object while the ECU follows the topology.
	void Follow(const std::shared_ptr<void>& object, const Core::Callback<void()>& changed);
	void ApplyTriggerings(const std::vector<TriggeringEntry>& added, const std::vector<TriggeringEntry>& removed,
	                      const std::shared_ptr<Communication::Stack>& stack);
	void BringUpSOMEIPInterfaces();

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

	// One update at a time: `updating` while one runs, `rerun` when it was asked for meanwhile.
	std::mutex updateMutex;
	bool updating = false;
	bool rerun = false;
	// What the last completed update applied, and to which stack (a new stack starts afresh).
	// Touched only by the one running update.
	Topology applied;
	std::weak_ptr<Communication::Stack> appliedStack;

	// The topology the ECU follows while it runs: its connector subscription, one change
	// registration per channel and triggering met, and the connectors reported as dangling.
	struct Subscription {
		std::weak_ptr<void> object;
		Core::CallbackHandle handle;
	};
	std::mutex followMutex;
	bool following = false;
	Core::CallbackHandle connectorSubscription;
	std::unordered_map<const void*, Subscription> changeRegistrations;
	std::unordered_set<const Connector*> danglingConnectors;
	// The scheduler whose OnStarted brings the SOME/IP hosts up (one registration per ECU).
	Runtime::Scheduler* startedScheduler = nullptr;
	Core::CallbackHandle startedRegistration;
	std::atomic<bool> someipSchedulerSuppressed{false};
};

inline const Core::Serializer<ECU, ECU::Configuration> ecuSerializer{Core::SerializerKeys::Of("Communication::ECU")};

} // namespace Communication
