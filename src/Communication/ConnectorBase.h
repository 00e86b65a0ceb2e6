#pragma once

#include "Communication/Channel.h"
#include "Communication/Connector.h"
#include "Communication/ConnectorPort.h"
#include "Communication/Controller.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverExceptions.h"
#include "Core/URI.h"
#include "Runtime/ValueSystemSignal.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Communication {

// The connector of every bus, written once. ConnectorI is the bus's connector interface (it
// holds the configuration with a BaseConnector in ConnectorBase and the state with a
// BaseConnectorState in ConnectorBase, through BusObject), ChannelI the bus's channel class.
//
// The link lock guards the active controller, the attached channel and the self reference; it
// is held only to read or swap these pointers, never while calling out: channels are told of an
// attachment or detachment after it is released, and the controller's life-cycle calls run
// without it. The counters are atomics. Locks in this order: link lock, configuration mutex;
// the state mutex alone. Mutation callbacks fire once after the outermost unlock. A connector
// attached not permanently remembers its channel and joins it again at its next environment
// initialisation, unless it was detached meanwhile. Any thread may call any operation.
template <typename ConnectorI, typename ChannelI>
class ConnectorBase : public ConnectorI {
public:
	using Event = Connector::Event;
	using IngressActions = Connector::IngressActions;

	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override {
		ConnectorI::Initialize(app, id, uuid, params);
		auto self = this->shared_from_this();
		static constexpr struct {
			const char* name;
			const char* description;
			std::size_t counter;
		} signals[] = {
		    {"Ingressed Ignored", "Number of ingressed frames that were ignored", 0},
		    {"Ingressed Forwarded", "Number of ingressed frames that were forwarded", 2},
		    {"Ingressed Received", "Number of ingressed frames that were received", 1},
		    {"Ingressed Rejected", "Number of ingressed frames that were rejected", 3},
		    {"Egressed", "Number of egressed frames", 4},
		};
		for (std::size_t i = 0; i < std::size(signals); ++i) {
			auto signal = Runtime::ValueSystemSignal<uint64_t>::New(signals[i].description, self,
			                                                        &counters[signals[i].counter]);
			statistics[i] = signal;
			signal->Initialize(app, signals[i].name, std::nullopt, Core::Serialization::CreationParameters::Default());
			this->LinkChild(signal);
		}
	}

	// ---- Controller and channel ----

	std::shared_ptr<Communication::Controller> Controller() override {
		std::shared_lock lock(linkMutex);
		return ControllerLocked();
	}

	void RefreshActiveControllerAndChannel() override {
		std::shared_ptr<Communication::Controller> adopted;
		{
			std::unique_lock lock(linkMutex);
			if (!activeController.lock()) {
				adopted = ControllerLocked();
				activeController = adopted;
			}
		}
		if (adopted) {
			if (this->Initialized())
				adopted->InitializeEnvironment(this->GetScheduler(), this->GetEnvironment());
			if (this->Running())
				adopted->StartComponent(this->GetScheduler(), this->GetEnvironment());
			LinkController(adopted);
		}
		Channel();
	}

	// The attached channel; without one, the configured channel, attached now (not permanently).
	std::shared_ptr<Communication::Channel> Channel() override {
		{
			std::shared_lock lock(linkMutex);
			if (attachedChannel)
				return attachedChannel;
		}
		auto configured = ResolveConfigured<Communication::Channel>([](const auto& base) -> const auto& {
			return base.channel();
		});
		if (!configured)
			return nullptr;
		AttachToChannel(configured, false);
		std::shared_lock lock(linkMutex);
		return attachedChannel;
	}

	// Records the channel in the configuration when permanent; swaps the attached channel under
	// the link lock and tells the channel left and the channel joined after releasing it. A
	// channel attached not permanently is remembered and joined again at the next environment
	// initialisation, unless the connector was detached meanwhile.
	void AttachToChannel(const std::shared_ptr<Communication::Channel>& channel, bool permanent) override {
		if (permanent) {
			const auto uri = channel ? channel->URITo(false) : std::string();
			auto lock = this->LockConfigurationWrite();
			auto& base = MutateBaseConnector(lock);
			if (channel)
				base.mutable_channel()->set_ref(uri);
			else
				base.clear_channel();
		}
		std::shared_ptr<Communication::Channel> previous;
		std::shared_ptr<Connector> self;
		if (channel)
			self = SelfConnector(); // std::bad_weak_ptr before anything changes
		{
			std::unique_lock lock(linkMutex);
			if (attachedChannel == channel)
				return;
			if (!self && attachedChannel)
				self = SelfConnector();
			previous = std::exchange(attachedChannel, channel);
			rememberedChannel = channel;
		}
		if (previous)
			previous->NotifyOfConnectorRemoval(self);
		if (channel)
			channel->NotifyOfConnectorAddition(self);
		PublishState();
	}

	// ---- Ports ----

	std::vector<std::shared_ptr<ConnectorPort>> GetPorts() const override {
		auto resolver = this->GetResolver();
		if (!resolver)
			throw Core::ResolverObject::UninitializedException();
		std::vector<std::string> refs;
		std::vector<std::shared_ptr<ConnectorPort>> memory;
		{
			auto lock = this->LockConfigurationRead();
			const auto& base = this->configuration.connectorbase();
			refs.assign(base.ecuportrefs().begin(), base.ecuportrefs().end());
			memory = ports;
		}
		std::vector<std::shared_ptr<ConnectorPort>> out;
		for (const auto& ref : refs) {
			try {
				out.push_back(Core::FindOne<ConnectorPort>(*resolver, Core::URI(ref)));
			} catch (const Core::Resolver::Exception& e) {
				Core::Log("Resolver").w() << e.what();
			}
		}
		out.insert(out.end(), memory.begin(), memory.end());
		return out;
	}

	// Add a ConnectorPort to the Connector configuration by reference. The ConnectorPort will not
	// be owned by the Connector.
	void AddPort(const std::shared_ptr<ConnectorPort>& port, bool permanent) override {
		if (!port)
			throw std::invalid_argument("Invalid port");
		if (permanent) {
			const auto uri = port->URITo(false);
			auto lock = this->LockConfigurationWrite();
			MutateBaseConnector(lock).add_ecuportrefs(uri);
		} else {
			auto lock = this->LockConfigurationRead();
			ports.push_back(port);
		}
	}

	// ---- Traffic ----

	IngressActions DefaultIngress(const Event& event) override {
		if (IngressBlocked())
			return IngressActions::Ignored;
		std::shared_ptr<Communication::Controller> controller;
		{
			std::shared_lock lock(linkMutex);
			controller = activeController.lock();
		}
		return controller ? controller->ObserveEvent(event) : IngressActions::Ignored;
	}

	// The channel and the source are copied under the link lock and called without it: the
	// submission may offer traffic back to this connector on the same thread.
	void DefaultEgress(const Event& event) override {
		if (EgressBlocked())
			return;
		auto [channel, source] = Link();
		if (channel)
			channel->EnqueueEvent(event, source);
	}

	IngressActions DefaultEgressImmediate(const Event& event) override {
		if (EgressBlocked())
			return IngressActions::Rejected;
		auto [channel, source] = Link();
		if (!channel)
			return IngressActions::Rejected;
		return channel->SubmitTraffic(Event(event), source).VotedResult();
	}

	bool IngressBlocked() const override {
		auto lock = this->LockConfigurationRead();
		return this->configuration.connectorbase().blockingress();
	}
	void SetIngressBlocked(bool blocked) override {
		auto lock = this->LockConfigurationWrite();
		MutateBaseConnector(lock).set_blockingress(blocked);
	}
	bool EgressBlocked() const override {
		auto lock = this->LockConfigurationRead();
		return this->configuration.connectorbase().blockegress();
	}
	void SetEgressBlocked(bool blocked) override {
		auto lock = this->LockConfigurationWrite();
		MutateBaseConnector(lock).set_blockegress(blocked);
	}

	void IncrementIngressCounter(IngressActions action) override {
		const auto index = static_cast<uint32_t>(action);
		if (index < 4)
			counters[index].fetch_add(1, std::memory_order_relaxed);
	}
	void IncrementEgressCounter() override { counters[4].fetch_add(1, std::memory_order_relaxed); }

	// The counts in the order Ignored, Received, Forwarded, Rejected, egressed.
	std::array<uint64_t, 5> Counters() const {
		std::array<uint64_t, 5> out{};
		for (std::size_t i = 0; i < out.size(); ++i)
			out[i] = counters[i].load(std::memory_order_relaxed);
		return out;
	}

	// Read access to the BaseConnector part for holders of the configuration lock.
	virtual const morvadelle::tarqo::rpc::Communication::BaseConnector& GetBaseConnector(
	    const Core::Object::ReaderLock&) const {
		return this->configuration.connectorbase();
	}

protected:
	ConnectorBase() = default;
	explicit ConnectorBase(const typename ConnectorI::ConfigurationMessage& config) : ConnectorI(config) {}

	auto& MutateBaseConnector(Core::Object::WriterLock&) { return *this->configuration.mutable_connectorbase(); }
	auto& MutateBaseConnectorState(Core::Object::WriterLock&) { return *this->state.mutable_connectorbase(); }

	void EnvironmentInitialize() override {
		try {
			// A channel attached for the run only (and not detached since) is joined again.
			std::shared_ptr<Communication::Channel> remembered;
			{
				std::shared_lock lock(linkMutex);
				if (!attachedChannel)
					remembered = rememberedChannel.lock();
			}
			if (remembered)
				AttachToChannel(remembered, false);
			RefreshActiveControllerAndChannel();
			std::shared_ptr<Communication::Controller> controller;
			{
				std::shared_lock lock(linkMutex);
				controller = activeController.lock();
			}
			if (controller) {
				controller->InitializeEnvironment(this->GetScheduler(), this->GetEnvironment());
				LinkController(controller);
			}
			auto me = SelfConnector();
			std::unique_lock lock(linkMutex);
			selfReference = std::move(me);
		} catch (const Core::Resolver::ObjectNotFoundException& e) {
			Core::Log("Connector").w() << e.what();
		}
		for (auto& counter : counters)
			counter.store(0, std::memory_order_relaxed);
	}
	void ComponentStart() override {
		if (auto controller = ActiveController())
			controller->StartComponent(this->GetScheduler(), this->GetEnvironment());
	}
	void ComponentStop() override {
		if (auto controller = ActiveController())
			controller->StopComponent();
	}
	// Shuts the controller down and unlinks it, detaches from the channel (the configuration
	// keeps its reference) and drops the self reference.
	void EnvironmentShutdown() override {
		if (auto controller = ActiveController()) {
			controller->ShutdownEnvironment();
			this->UnlinkChild(controller);
		}
		std::shared_ptr<Communication::Channel> previous;
		std::shared_ptr<Connector> me;
		{
			std::unique_lock lock(linkMutex);
			activeController.reset();
			previous = std::exchange(attachedChannel, nullptr);
			me = std::exchange(selfReference, nullptr);
		}
		if (previous) {
			if (!me)
				me = SelfConnector();
			previous->NotifyOfConnectorRemoval(me);
		}
		PublishState();
	}

	std::shared_ptr<Communication::Controller> ActiveController() const {
		std::shared_lock lock(linkMutex);
		return activeController.lock();
	}

private:
	std::pair<std::shared_ptr<Communication::Channel>, std::shared_ptr<Connector>> Link() const {
		std::shared_lock lock(linkMutex);
		return {attachedChannel, selfReference};
	}

	std::shared_ptr<Connector> SelfConnector() {
		return std::static_pointer_cast<Connector>(std::static_pointer_cast<Runtime::Component>(this->shared_from_this()));
	}

	// The configured controller, looked up now: empty when the reference designates nothing,
	// several objects, no controller or is malformed.
	std::shared_ptr<Communication::Controller> ControllerLocked() {
		if (auto live = activeController.lock())
			return live;
		return ResolveConfigured<Communication::Controller>([](const auto& base) -> const auto& {
			return base.controller();
		});
	}

	template <typename T, typename Field>
	std::shared_ptr<T> ResolveConfigured(Field field) {
		std::string ref;
		{
			auto lock = this->LockConfigurationRead();
			const auto& base = this->configuration.connectorbase();
			if (!base.has_controller() && !base.has_channel())
				return nullptr;
			ref = field(base).ref();
		}
		if (ref.empty())
			return nullptr;
		this->LockApplication(); // UninitializedException when uninitialised
		auto resolver = this->GetResolver();
		if (!resolver)
			return nullptr;
		try {
			return Core::FindOne<T>(*resolver, Core::URI(ref));
		} catch (const Core::Resolver::Exception&) {
		} catch (const Core::URI::InvalidURIException&) {
		} catch (const std::bad_cast&) {
		}
		return nullptr;
	}

	void LinkController(const std::shared_ptr<Communication::Controller>& controller) {
		for (auto& child : this->Children())
			if (child.get() == static_cast<Core::Linkable*>(controller.get()))
				return;
		this->LinkChild(controller);
	}

	static std::string ReferenceTo(const Core::ResolverObject& object) {
		try {
			auto uri = object.URITo(false);
			return uri.empty() ? object.ID() : uri;
		} catch (const std::runtime_error&) {
			return {};
		}
	}

	// Writes the active controller and the attached channel into the state.
	void PublishState() {
		std::shared_ptr<Communication::Controller> controller;
		std::shared_ptr<Communication::Channel> channel;
		{
			std::shared_lock lock(linkMutex);
			controller = activeController.lock();
			channel = attachedChannel;
		}
		const auto controllerRef = controller ? ReferenceTo(*controller) : std::string();
		const auto channelRef = channel ? ReferenceTo(*channel) : std::string();
		auto lock = this->LockStateWrite();
		auto& base = MutateBaseConnectorState(lock);
		if (controllerRef.empty())
			base.clear_controller();
		else
			base.mutable_controller()->set_ref(controllerRef);
		if (channelRef.empty())
			base.clear_channel();
		else
			base.mutable_channel()->set_ref(channelRef);
	}

	std::atomic<uint64_t> counters[5] = {0, 0, 0, 0, 0};
	std::shared_ptr<Runtime::ValueSystemSignal<uint64_t>> statistics[5];
	mutable std::shared_mutex linkMutex;
	std::shared_ptr<Connector> selfReference; // from environment initialisation to shutdown
	std::weak_ptr<Communication::Controller> activeController;
	std::shared_ptr<Communication::Channel> attachedChannel;
	std::weak_ptr<Communication::Channel> rememberedChannel;
	std::vector<std::shared_ptr<ConnectorPort>> ports; // under the configuration mutex
};

} // namespace Communication
