#pragma once

#include "Communication/Channel.h"
#include "Communication/Connector.h"
#include "Communication/Controller.h"
#include "Communication/Module.h"
#include "Communication/PhysicalConnector.h"
#include "Communication/SharedSlot.h"
#include "Communication/SourceHandle.h"
#include "Communication/Stack.h"
#include "Communication/Topology.h"
#include "Core/Logger.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverCollection.h"
#include "Core/URI.h"
#include "Frames/Driver.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Communication {

// The controller of every bus, written once. ControllerI is the bus's controller interface
// (holding a configuration whose ControllerBase is a BaseController, through BusObject),
// ConnectorI its connector, DriverI the bus's driver class of the frames model and
// DiscoveryProcessorI the processor the controller puts into its ECU's stack.
//
// Traffic takes no lock of the controller: the connector list and the driver are copy-on-write
// snapshots (read under a spin lock held only for the copy), so SubmitEvent and ObserveEvent
// may run on any number of threads, re-enter on the same thread (a reply in a direct-mode
// channel) and never wait for set-up. Set-up (environment initialisation and shutdown, start,
// stop, a change of links) is serialised by the set-up mutex, which is never held while Python
// or traffic runs through the controller's handlers, and callback handles are dropped after it
// is released.
//
// The links subscription lives as long as the controller: while it runs, every change of its
// links rebuilds the connector list and the driver bridge. The bridge's handlers hold the
// controller weakly. When the controller takes a driver over, the discovery physical connectors
// of that driver are blocked in both directions for the run; stop and shutdown give them back
// the blocking they had.
template <typename ControllerI, typename ConnectorI, typename DriverI, typename DiscoveryProcessorI>
class ControllerBase : public ControllerI {
public:
	using Event = Controller::Event;
	using IngressActions = Connector::IngressActions;
	using ConnectorList = std::vector<std::shared_ptr<ConnectorI>>;

	~ControllerBase() override {
		linksHandle.reset();
		bridge.clear();
	}

	std::string DriverDescription() const override {
		auto lock = this->LockConfigurationRead();
		return this->configuration.controllerbase().driverdescription();
	}

	// The IDs of the connectors' channels joined by ", "; none when no connector has a channel.
	// The links keep no order of their own, so the names are sorted: the text is the same on
	// every run.
	std::optional<std::string> ChannelName() const override {
		auto list = connectors.Load();
		if (!list)
			return std::nullopt;
		std::vector<std::string> names;
		for (const auto& connector : *list)
			if (auto channel = connector->Channel())
				names.push_back(channel->ID());
		if (names.empty())
			return std::nullopt;
		std::sort(names.begin(), names.end());
		std::string text;
		for (const auto& name : names) {
			if (!text.empty())
				text += ", ";
			text += name;
		}
		return text;
	}

	// A new connector that refers to this controller; not initialised, not linked.
	std::shared_ptr<Connector> NewConnector() override {
		typename ConnectorI::Configuration config;
		config.mutable_connectorbase()->mutable_controller()->set_ref(this->URITo(false));
		return ConnectorI::New(config);
	}

	Controller::OnEventCallback& OnEvent() override { return onEvent; }

	// Raises OnEvent; the strongest answer of the handlers (Rejected over Forwarded over
	// Received over Ignored). A handler that throws is logged and answers nothing.
	IngressActions ObserveEvent(const Event& event) override {
		auto result = IngressActions::Ignored;
		onEvent.ForEachNative([&](const auto& handler) {
			try {
				const auto vote = handler(event);
				if (static_cast<int32_t>(vote) > static_cast<int32_t>(result))
					result = vote;
			} catch (const std::exception& e) {
				Core::Log("Callback").e() << "Callback failed: " << e.what();
			}
		});
		return result;
	}

	// Hands the event to every connector's Egress, in order; without validation here (the bus
	// validates before calling Forward).
	void SubmitEvent(const Event& event) override { Forward(event); }

	IngressActions SubmitEventImmediate(const Event& event) override {
		auto result = IngressActions::Ignored;
		auto list = connectors.Load();
		if (!list)
			return result;
		for (const auto& connector : *list) {
			const auto vote = connector->EgressImmediate(event);
			if (static_cast<int32_t>(vote) > static_cast<int32_t>(result))
				result = vote;
		}
		return result;
	}

	// Puts a discovery processor named ID + " Discovery Processor", bound to this controller,
	// into the stack.
	void ConfigureStack(const std::shared_ptr<Stack>& stack) const override {
		auto processor = DiscoveryProcessorI::New();
		processor->Initialize(this->GetApplication(), this->ID() + " Discovery Processor");
		processor->SetController(SelfController());
		stack->AddPointProcessor(processor);
	}

	void UnconfigureStack(const std::shared_ptr<Stack>& stack) const override {
		stack->ReleasePointProcessor(stack->GetPointProcessorByID(this->ID() + " Discovery Processor"));
	}

	// The driver held now; empty without one.
	std::shared_ptr<DriverI> HeldDriver() const { return driver.Load(); }
	// The connectors learnt at the last start or change of links.
	ConnectorList Connectors() const {
		auto list = connectors.Load();
		return list ? *list : ConnectorList();
	}

	// Bridges the driver: what it reports is submitted as the controller's own traffic, what the
	// controller observes is handed to the driver held at that moment. Replaces an earlier bridge.
	virtual void AttachToDriver(const std::shared_ptr<DriverI>& attached) {
		std::vector<Core::CallbackHandle> previous;
		std::weak_ptr<ControllerBase> weak = SelfBase();
		{
			std::lock_guard lock(setupMutex);
			previous = std::exchange(bridge, {});
			if (attached)
				bridge.push_back(attached->OnEvent().Add([weak](const std::shared_ptr<Frames::NetworkEvent>& event) {
					if (auto self = weak.lock())
						self->SubmitEvent(event);
				}));
			bridge.push_back(onEvent.Add([weak](const Event& event) {
				auto self = weak.lock();
				return self ? self->HandToDriver(event) : IngressActions::Ignored;
			}));
		}
	}

protected:
	using ControllerI::ControllerI;

	// The event to every connector's Egress, in list order; an exception ends the loop.
	void Forward(const Event& event) {
		auto list = connectors.Load();
		if (!list)
			return;
		for (const auto& connector : *list)
			connector->Egress(event);
	}

	// Finds the configured driver and holds it ("Incorrect driver type hooked up to " + ID when
	// it is of another bus). The resolver is asked before the set-up mutex is taken.
	void EnvironmentInitialize() override {
		std::string sourceRef, description;
		bool hasSource;
		{
			auto lock = this->LockConfigurationRead();
			const auto& base = this->configuration.controllerbase();
			hasSource = base.has_sourcehandle();
			sourceRef = base.sourcehandle().ref();
			description = base.driverdescription();
		}
		if (!hasSource)
			return;
		auto resolver = this->GetResolver();
		if (!resolver)
			throw Core::ResolverObject::UninitializedException();
		auto source = Core::FindOne<SourceHandle>(*resolver, Core::URI(sourceRef));
		auto found = source->GetDriverFromDescription(description);
		if (!found) {
			Core::Log("Controller").w() << this->ID() << " cannot connect to driver " << source->ID() << " "
			                            << description << " as it does not exist";
			return;
		}
		auto typed = std::dynamic_pointer_cast<DriverI>(found);
		if (!typed)
			throw std::runtime_error("Incorrect driver type hooked up to " + this->ID());
		std::lock_guard lock(setupMutex);
		driver.Store(std::move(typed));
	}

	void ComponentStart() override {
		{
			std::lock_guard lock(setupMutex);
			running = true;
			if (!linksHandle) {
				std::weak_ptr<ControllerBase> weak = SelfBase();
				linksHandle = this->OnLinksChanged().Add([weak] {
					if (auto self = weak.lock())
						self->LinksChanged();
				});
			}
		}
		UpdateConnectorsAndDriver();
	}

	void ComponentStop() override {
		std::vector<Core::CallbackHandle> ended;
		std::vector<Blocked> unblock;
		{
			std::lock_guard lock(setupMutex);
			running = false;
			ended = std::exchange(bridge, {});
			unblock = std::exchange(blocked, {});
		}
		ended.clear();
		Unblock(unblock);
	}

	void EnvironmentShutdown() override {
		std::shared_ptr<DriverI> dropped;
		std::vector<Blocked> unblock;
		{
			std::lock_guard lock(setupMutex);
			dropped = driver.Exchange(nullptr);
			unblock = std::exchange(blocked, {});
		}
		Unblock(unblock);
	}

private:
	// A physical connector blocked for the run and the blocking it had before.
	struct Blocked {
		std::shared_ptr<PhysicalConnector> connector;
		bool ingress, egress;
	};

	IngressActions HandToDriver(const Event& event) {
		auto held = driver.Load();
		if (!held)
			return IngressActions::Rejected;
		return PhysicalConnector::VoteOf(held->SubmitEvent(event));
	}

	void LinksChanged() {
		{
			std::lock_guard lock(setupMutex);
			if (!running)
				return;
		}
		UpdateConnectorsAndDriver();
	}

	// Learns the connectors among the parent links and bridges the held driver anew.
	// The links are read under the set-up mutex (before the link lock), so a rebuild that read
	// older links never replaces the list of a later one.
	void UpdateConnectorsAndDriver() {
		std::shared_ptr<DriverI> held;
		std::shared_ptr<ConnectorList> previous;
		{
			std::lock_guard lock(setupMutex);
			if (!running)
				return;
			auto list = std::make_shared<ConnectorList>();
			for (auto& parent : this->Parents())
				if (auto connector = std::dynamic_pointer_cast<ConnectorI>(parent))
					list->push_back(std::move(connector));
			previous = connectors.Exchange(std::move(list));
			held = driver.Load();
		}
		if (!held)
			return;
		BlockDiscoveryConnectors(held);
		AttachToDriver(held);
	}

	// The discovery physical connectors of the driver in the module this controller belongs to
	// (controller ← collection ← topology ← module).
	void BlockDiscoveryConnectors(const std::shared_ptr<DriverI>& held) {
		std::shared_ptr<Module> module;
		for (auto& collection : this->Parents()) {
			if (!std::dynamic_pointer_cast<Core::ResolverCollection>(collection))
				continue;
			for (auto& topology : collection->Parents()) {
				if (!std::dynamic_pointer_cast<Topology>(topology))
					continue;
				for (auto& candidate : topology->Parents())
					if ((module = std::dynamic_pointer_cast<Module>(candidate)))
						break;
				if (module)
					break;
			}
			if (module)
				break;
		}
		if (!module) {
			Core::Log("Controller").d() << this->ID() << " is not in the main Topology";
			return;
		}
		auto collection = module->PhysicalConnectors();
		if (!collection)
			return;
		std::vector<Blocked> newlyBlocked;
		for (auto& child : collection->Children()) {
			auto physical = std::dynamic_pointer_cast<PhysicalConnector>(child);
			if (!physical || physical->Driver() != std::static_pointer_cast<Frames::Driver>(held))
				continue;
			auto config = physical->CloneConfiguration();
			auto* message = dynamic_cast<const morvadelle::tarqo::rpc::Communication::PhysicalConnector*>(config.get());
			if (!message || !message->discovery())
				continue;
			{
				std::lock_guard lock(setupMutex);
				bool known = false;
				for (auto& b : blocked)
					known = known || b.connector == physical;
				if (known)
					continue;
				blocked.push_back({physical, physical->IngressBlocked(), physical->EgressBlocked()});
			}
			physical->IngressBlocked(true);
			physical->EgressBlocked(true);
		}
	}

	static void Unblock(const std::vector<Blocked>& list) {
		for (const auto& b : list) {
			b.connector->IngressBlocked(b.ingress);
			b.connector->EgressBlocked(b.egress);
		}
	}

	std::shared_ptr<Controller> SelfController() const {
		return std::const_pointer_cast<Controller>(std::static_pointer_cast<const Controller>(
		    std::static_pointer_cast<const Runtime::Component>(this->shared_from_this())));
	}
	std::shared_ptr<ControllerBase> SelfBase() {
		return std::static_pointer_cast<ControllerBase>(
		    std::static_pointer_cast<Runtime::Component>(this->shared_from_this()));
	}

	Controller::OnEventCallback onEvent;
	SharedSlot<ConnectorList> connectors;
	SharedSlot<DriverI> driver;
	std::mutex setupMutex; // guards the handles, `blocked` and `running`
	Core::CallbackHandle linksHandle;
	std::vector<Core::CallbackHandle> bridge;
	std::vector<Blocked> blocked;
	bool running = false;
};

} // namespace Communication
