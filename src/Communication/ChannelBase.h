#pragma once

#include "Communication/Channel.h"
#include "Communication/ChannelSupport.h"
#include "Communication/Cluster.h"
#include "Communication/Connector.h"
#include "Communication/Controller.h"
#include "Communication/Triggering.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ReferenceResolution.h"
#include "Core/Statistics.h"
#include "Frames/Frame.h"
#include "Runtime/Scheduler.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/Utilization.h"
#include "Runtime/ValueSystemSignal.h"
#include "morvadelle/tarqo/rpc/Communication/Channel.pb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Communication {

// The channel of every bus, written once. ChannelI is the bus's channel interface (it holds the
// configuration with a BaseChannel in ChannelBase and the state with a BaseChannelState in
// ChannelBaseState, through BusObject), ConnectorI and ClusterI the bus's connector and cluster
// classes, the only ones it accepts. A bus adds its MeasurePercentOfSecond and, where the bus
// answers traffic (the CAN acknowledgement), its OnTrafficDistributed.
//
// Submission: SubmitTraffic stamps and counts the event and offers it to a snapshot of the
// connector list (and, for an event a connector submitted, to the cluster's physical
// connectors) with no lock of the channel held, so a connector may attach, detach, reply or be
// freed from inside its Ingress. A reply made from inside an offer on the same thread is
// submitted when the outermost submission ends (ChannelDetail::DirectSubmission). In queued
// mode EnqueueEvent only pushes onto the lock-free queue that one drain thread per channel
// empties. The lists of connectors and active triggerings are copy-on-write: readers take a
// snapshot, writers replace it under the list mutex.
//
// Locks, taken in this order only: state mutex, configuration mutex, list mutex; the statistics
// mutex alone. Mutation callbacks fire once after the outermost unlock. Any thread may call any
// operation.
template <typename ChannelI, typename ConnectorI, typename ClusterI>
class ChannelBase : public ChannelI {
public:
	using Event = Channel::Event;
	using SubmissionResult = Channel::SubmissionResult;
	using ConnectorList = std::vector<std::shared_ptr<ConnectorI>>;

	~ChannelBase() override { queue->Close(); }

	// ---- Model ----

	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override {
		ChannelI::Initialize(app, id, uuid, params);
		ConnectAutoAttachConnectors(true);
		auto self = std::static_pointer_cast<ChannelBase>(this->shared_from_this());

		utilization = Runtime::Utilization::New();
		utilization->Initialize(app, "Channel Utilization", std::nullopt, Core::Serialization::CreationParameters::Default());
		this->AddComponent(utilization);

		totalSignal = Runtime::ValueSystemSignal<uint64_t>::New("Total number of frames", self, &totalTraffic);
		totalSignal->Initialize(app, "Total Traffic", std::nullopt, Core::Serialization::CreationParameters::Default());
		this->LinkChild(totalSignal);

		auto cell = std::make_shared<std::weak_ptr<Runtime::SystemSignal>>();
		std::weak_ptr<ChannelDetail::SubmissionQueue> weakQueue = queue;
		pendingSignal = Runtime::SystemSignal::New(
		    "Number of frames submitted but not processed",
		    [cell, weakQueue](Runtime::Scheduler* scheduler, Runtime::Environment*) -> Runtime::Consuming<Runtime::Point> {
			    auto signal = cell->lock();
			    auto q = weakQueue.lock();
			    if (!signal || !q)
				    throw std::runtime_error("ValueSystemSignal value went away");
			    const Runtime::Value value(Core::Numeric(static_cast<uint64_t>(q->ApproxSize())));
			    return signal->NewPoint(value, std::nullopt, true, scheduler->Now());
		    });
		*cell = pendingSignal;
		pendingSignal->Initialize(app, "Pending Traffic", std::nullopt, Core::Serialization::CreationParameters::Default());
		this->LinkChild(pendingSignal);

		std::weak_ptr<ChannelBase> weak = self;
		linksHandle = this->OnLinksChanged().Add([weak] {
			if (auto channel = weak.lock())
				channel->clusterLookedUp.store(false);
		});
	}

	// Also fires OnTriggeringsChanged: it is not guaranteed that this will only be called if an
	// Active Triggering changed.
	void MarkApplicationDirty() override {
		ChannelI::MarkApplicationDirty();
		this->OnTriggeringsChanged();
	}

	// ---- Traffic ----

	void EnqueueEvent(const Event& event, const std::shared_ptr<Connector>& connector) override {
		if (!offload.load(std::memory_order_relaxed)) {
			if (ChannelDetail::DirectSubmission::DeferIfOffering(*this, event, connector))
				return;
			SubmitTraffic(Event(event), connector);
			return;
		}
		if (!event) {
			Core::Log("Channel").w() << "Dropped empty frame on " << this->ID();
			return;
		}
		if (!started.load())
			return;
		if (queue->TryEnqueue(event, connector))
			return;
		std::optional<uint64_t> report;
		{
			std::lock_guard lock(statisticsMutex);
			report = dropLimit.Occurred(Now());
		}
		if (report)
			Core::Log("Channel").w() << "Dropped " << *report << " frames on " << this->ID() << " (queue size "
			                         << queue->ApproxSize() << ")";
	}

	SubmissionResult SubmitTraffic(const Event& submitted, const std::shared_ptr<Connector>& connector) override {
		if (!submitted) {
			Core::Log("Channel").w() << "Dropped empty frame on " << this->ID();
			return SubmissionResult::Reject();
		}
		if (!started.load())
			return SubmissionResult::Reject();
		if (!this->Running())
			throw std::runtime_error("Cannot submit traffic to a channel that has not been started");
		ChannelDetail::DirectSubmission::Scope scope;
		auto timer = perMessageTimer.Load();
		TimerGuard timing(timer.get());
		auto* scheduler = this->GetScheduler();
		if (!scheduler)
			throw std::runtime_error("Cannot submit traffic to channel that is not attached to an RTE");
		if (submitted->Timestamp() == Runtime::Timestamp())
			submitted->SetTimestamp(scheduler->Now());
		Event replacement;
		if (connector) {
			connector->IncrementEgressCounter();
			OnConnectorEgress(submitted, replacement);
		}
		const Event& event = replacement ? replacement : submitted;
		{
			std::lock_guard lock(statisticsMutex);
			lastEvent = event;
		}
		if (event->CountsAsTraffic())
			totalTraffic.fetch_add(1, std::memory_order_relaxed);
		if (utilization)
			utilization->AddUtilized(this->MeasurePercentOfSecond(event));
		auto list = connectors.Load();
		auto result = OfferToConnectors(event, connector, *list);
		if ((static_cast<uint8_t>(event->GetProcessingFlags()) &
		     static_cast<uint8_t>(Runtime::ProcessingFlags::InhibitTrafficDistributed)) == 0)
			OnTrafficDistributed(submitted, result, connector, *list);
		return result;
	}

	bool EnableComStack() const override { return ReadBase([](const auto& base) { return base.enablecomstack(); }); }
	void SetEnableComStack(bool enable) override {
		auto lock = this->LockConfigurationWrite();
		MutateBaseChannel(lock).set_enablecomstack(enable);
	}
	bool OffloadProcessing() const override {
		return ReadBase([](const auto& base) { return base.offloadprocessing(); });
	}
	// While the channel runs only the configuration changes; the mode follows at the next
	// environment initialisation.
	void SetOffloadProcessing(bool value) override {
		{
			auto lock = this->LockConfigurationWrite();
			MutateBaseChannel(lock).set_offloadprocessing(value);
		}
		if (!this->Running())
			offload.store(value);
	}
	Event LastEvent() const override {
		std::lock_guard lock(statisticsMutex);
		return lastEvent;
	}
	uint64_t TotalTraffic() const override { return totalTraffic.load(std::memory_order_relaxed); }
	std::shared_ptr<Runtime::Signal> UtilizationPercent() const override {
		return utilization ? utilization->Signal() : nullptr;
	}

	// The steady clock that the rate limits of log lines read; tests move it by hand.
	void UseClock(ChannelDetail::SteadyClock steadyClock) {
		std::lock_guard lock(statisticsMutex);
		clock = std::move(steadyClock);
	}

	// ---- Topology ----

	std::shared_ptr<Communication::Cluster> Cluster() override { return LookUpCluster(); }

	std::vector<std::shared_ptr<Connector>> Connectors() const override {
		auto list = connectors.Load();
		return {list->begin(), list->end()};
	}
	std::vector<std::string> RecommendedMappings() const override {
		return ReadBase([](const auto& base) {
			return std::vector<std::string>(base.recommendedmappings().begin(), base.recommendedmappings().end());
		});
	}
	bool IsDiscovery() const override { return ReadBase([](const auto& base) { return base.discovery(); }); }

	void AddFrameTriggering(const std::shared_ptr<FrameTriggering>& triggering, bool permanent) override {
		AddTriggering(triggering, permanent, frameTriggerings,
		              [](auto& base) { return base.add_frametriggerings(); },
		              [](auto& state) { return state.add_activeframetriggerings(); });
		this->OnFrameTriggeringsChanged(triggering, false);
	}
	std::vector<std::shared_ptr<FrameTriggering>> FrameTriggerings() const override {
		return *frameTriggerings.Load();
	}
	void AddPDUTriggering(const std::shared_ptr<PDUTriggering>& triggering, bool permanent) override {
		AddTriggering(triggering, permanent, pduTriggerings, [](auto& base) { return base.add_pdutriggerings(); },
		              [](auto& state) { return state.add_activepdutriggerings(); });
	}
	std::vector<std::shared_ptr<PDUTriggering>> PDUTriggerings() const override {
		return *pduTriggerings.Load();
	}
	// The active frame triggerings, the active PDU triggerings, then the configured I-signal
	// triggerings (resolved now).
	std::vector<std::shared_ptr<Triggering>> Triggerings() const override {
		auto frames = frameTriggerings.Load();
		auto pdus = pduTriggerings.Load();
		std::vector<std::shared_ptr<Triggering>> out(frames->begin(), frames->end());
		out.insert(out.end(), pdus->begin(), pdus->end());
		auto refs = ReadBase([](const auto& base) { return base.isignaltriggerings(); });
		if (refs.size() > 0) {
			if (auto resolver = this->GetResolver())
				for (auto& signal : Core::ResolveReferences<ISignalTriggering>(*resolver, refs, false, false))
					out.push_back(std::move(signal));
		}
		return out;
	}

	std::pair<std::shared_ptr<Controller>, std::shared_ptr<Connector>> NewAttachedController(const std::string& namePrefix,
	                                                                                         bool listenOnly) override {
		auto controller = NewBusController(listenOnly);
		if (!controller)
			throw std::runtime_error("The controller could not be created");
		auto* app = this->GetApplication();
		controller->Initialize(app, namePrefix + " Controller");
		auto connector = controller->NewConnector();
		if (!connector)
			throw std::runtime_error("The connector could not be created");
		connector->Initialize(app, namePrefix + " Connector");
		connector->LinkChild(controller);
		connector->AttachToChannel(SelfChannel(), false);
		return {controller, connector};
	}
	std::shared_ptr<Connector> NewConnector() override { return ConnectorI::New(); }

	void ConnectAutoAttachConnectors(bool failSilently) override {
		if (!this->GetApplication())
			throw std::runtime_error("ConnectAutoAttachConnectors called before the object was initialized");
		auto refs = ReadBase([](const auto& base) { return base.autoattachconnectors(); });
		if (refs.size() == 0)
			return;
		auto resolver = this->GetResolver();
		if (!resolver)
			return;
		auto self = SelfChannel();
		for (auto& connector : Core::ResolveReferences<ConnectorI>(*resolver, refs, false, failSilently))
			connector->AttachToChannel(self, false);
	}

	void NotifyOfConnectorAddition(const std::shared_ptr<Connector>& connector) override {
		if (!connector) {
			Core::Log("Channel").e() << this->ID() << " NotifyOfConnectorAddition called with an empty Connector";
			return;
		}
		auto typed = std::dynamic_pointer_cast<ConnectorI>(connector);
		if (!typed)
			throw std::runtime_error("Attempted to hook incorrect connector type up to " + this->ID());
		const auto uri = URIOf(*connector);
		bool added = false;
		{
			auto state = this->LockStateWrite();
			{
				std::lock_guard lock(listMutex);
				auto list = connectors.Load();
				if (std::find(list->begin(), list->end(), typed) == list->end()) {
					auto grown = std::make_shared<ConnectorList>(*list);
					grown->push_back(typed);
					connectors.Store(std::move(grown));
					added = true;
				}
			}
			MutateBaseChannelState(state).add_activeconnectors()->set_ref(uri);
		}
		// The connector joins the channel's components outside every lock of the channel; not
		// while this thread walks the channel's components (it is among them then).
		if (added && !WalkingComponents())
			this->AddComponent(typed);
	}

	void NotifyOfConnectorRemoval(const std::shared_ptr<Connector>& connector) override {
		if (!connector) {
			Core::Log("Channel").e() << this->ID() << " NotifyOfConnectorRemoval called with an empty Connector";
			return;
		}
		auto typed = std::dynamic_pointer_cast<ConnectorI>(connector);
		if (!typed)
			throw std::runtime_error("Attempted to unhook invalid connector from " + this->ID());
		const auto uri = URIOf(*connector);
		bool removed = false;
		{
			auto state = this->LockStateWrite();
			{
				std::lock_guard lock(listMutex);
				auto list = connectors.Load();
				if (std::find(list->begin(), list->end(), typed) != list->end()) {
					auto shrunk = std::make_shared<ConnectorList>(*list);
					std::erase(*shrunk, typed);
					connectors.Store(std::move(shrunk));
					removed = true;
				}
			}
			if (removed) {
				auto& refs = *MutateBaseChannelState(state).mutable_activeconnectors();
				for (int i = refs.size() - 1; i >= 0; --i)
					if (refs.Get(i).ref() == uri)
						refs.DeleteSubrange(i, 1);
			}
		}
		if (!removed)
			return;
		{
			std::lock_guard lock(statisticsMutex);
			ingressFailures.erase(connector.get());
		}
		if (!WalkingComponents())
			this->RemoveComponent(typed);
	}

	// ---- Lifecycle (marking the walk over the children, see WalkingComponents) ----

	void InitializeEnvironment(Runtime::Scheduler* sched, Runtime::Environment* env) override {
		Walk walk(this);
		ChannelI::InitializeEnvironment(sched, env);
	}
	void StartComponent(Runtime::Scheduler* sched, Runtime::Environment* env) override {
		Walk walk(this);
		ChannelI::StartComponent(sched, env);
	}
	void StopComponent() override {
		Walk walk(this);
		// Refuse new traffic quietly before the component stops counting as running, so a
		// submission racing the stop is rejected, never told the channel "has not been started".
		started.store(false);
		ChannelI::StopComponent();
	}
	void ShutdownEnvironment() override {
		Walk walk(this);
		ChannelI::ShutdownEnvironment();
	}

protected:
	ChannelBase() = default;
	explicit ChannelBase(const typename ChannelI::ConfigurationMessage& config) : ChannelI(config) {}

	// The lite configuration of the bus (a message whose ChannelBase is a BaseChannelLite): the
	// description and the counts of the configured lists, read under the configuration lock.
	template <typename Lite>
	Core::MessagePtr CloneBaseConfigurationLite() const {
		auto lite = std::make_unique<Lite>();
		auto lock = this->LockConfigurationRead();
		const auto& base = this->configuration.channelbase();
		auto& out = *lite->mutable_channelbase();
		if (base.has_description())
			*out.mutable_description() = base.description();
		out.set_frametriggerings(base.frametriggerings_size());
		out.set_isignaltriggerings(base.isignaltriggerings_size());
		out.set_pdutriggerings(base.pdutriggerings_size());
		out.set_enablecomstack(base.enablecomstack());
		out.set_discovery(base.discovery());
		out.set_offloadprocessing(base.offloadprocessing());
		return lite;
	}

	// Called with an event a connector submitted, before it is counted and offered. Setting
	// replacement offers that event in its place (the bus rewrites what it carries).
	virtual void OnConnectorEgress(const Event& /*event*/, Event& /*replacement*/) {}
	// Called after the offer unless the offered event inhibits it; the bus's answer to the
	// traffic. It gets the event as it was submitted, so an answer names the sender's own object
	// even where OnConnectorEgress offered a replacement.
	virtual void OnTrafficDistributed(const Event&, const SubmissionResult&, const std::shared_ptr<Connector>&,
	                                  const ConnectorList&) {}
	// A new controller of the bus for NewAttachedController: ListenOnly set as given, nothing else.
	virtual std::shared_ptr<Controller> NewBusController(bool listenOnly) = 0;

	// Offers the event to the cluster's physical connectors (for an event a connector submitted)
	// and to every connector of the list but the source, in list order, adding their votes. An
	// Ingress that throws counts as Rejected; its failure is logged under "Channel" at most once
	// per connector per 5 s, and the offer goes on.
	SubmissionResult OfferToConnectors(const Event& event, const std::shared_ptr<Connector>& source,
	                                   const ConnectorList& list) {
		SubmissionResult result;
		result.AssignedArbitrary = NextArbitrary();
		if (auto* frame = Frames::InterfaceCast<Frames::Frame>(event.get()))
			frame->SetArbitrary(result.AssignedArbitrary);
		if (event->Timestamp() == Runtime::Timestamp())
			if (auto* scheduler = this->GetScheduler())
				event->SetTimestamp(scheduler->Now());
		ChannelDetail::DirectSubmission::OfferScope offering;
		if (source)
			if (auto cluster = LookUpCluster())
				cluster->OfferToPhysicalConnectors(event, result);
		const Connector* skip = source.get();
		for (const auto& connector : list) {
			if (static_cast<const Connector*>(connector.get()) == skip)
				continue;
			Connector::IngressActions action;
			try {
				action = connector->Ingress(event);
			} catch (const std::exception& e) {
				action = Connector::IngressActions::Rejected;
				IngressFailed(*connector, e.what());
			}
			result.AddResult(action);
			connector->IncrementIngressCounter(action);
		}
		return result;
	}

	// Resolves the configured PDU triggerings (warnings for references that fail).
	virtual std::vector<std::shared_ptr<PDUTriggering>> ResolvePDUTriggeringReferences() {
		auto refs = ReadBase([](const auto& base) { return base.pdutriggerings(); });
		auto resolver = this->GetResolver();
		if (!resolver || refs.size() == 0)
			return {};
		return Core::ResolveReferences<PDUTriggering>(*resolver, refs, false, false);
	}

	// Makes the permanent triggerings active, rebuilds the state's lists of them, takes the
	// per-message timer and the mode, and looks the cluster up.
	virtual void ActivateConfiguration() {
		ConnectAutoAttachConnectors(false);
		auto frameRefs = ReadBase([](const auto& base) { return base.frametriggerings(); });
		std::vector<std::shared_ptr<FrameTriggering>> frames;
		auto resolver = this->GetResolver();
		if (resolver && frameRefs.size() > 0)
			frames = Core::ResolveReferences<FrameTriggering>(*resolver, frameRefs, false, false);
		auto pdus = ResolvePDUTriggeringReferences();
		auto linkFrames = Activate(frameTriggerings, frames);
		auto linkPDUs = Activate(pduTriggerings, pdus);
		for (auto& t : linkFrames)
			this->LinkChild(t);
		for (auto& t : linkPDUs)
			this->LinkChild(t);
		auto frameList = frameTriggerings.Load();
		auto pduList = pduTriggerings.Load();
		std::vector<std::string> frameURIs, pduURIs;
		for (auto& t : *frameList)
			frameURIs.push_back(URIOf(*t));
		for (auto& t : *pduList)
			pduURIs.push_back(URIOf(*t));
		{
			auto state = this->LockStateWrite();
			auto& base = MutateBaseChannelState(state);
			base.clear_activeframetriggerings();
			base.clear_activepdutriggerings();
			for (auto& uri : frameURIs)
				base.add_activeframetriggerings()->set_ref(uri);
			for (auto& uri : pduURIs)
				base.add_activepdutriggerings()->set_ref(uri);
		}
		if (auto app = this->GetApplication())
			if (auto statistics = app->GetStatistics())
				perMessageTimer.Store(statistics->GetTimer("Runtime." + this->ID() + ".PerMessage"));
		offload.store(OffloadProcessing());
		LookUpCluster();
	}

	void EnvironmentInitialize() override {
		Unwalk unwalk(this);
		ActivateConfiguration();
	}
	void ComponentStart() override {
		{
			std::lock_guard lock(statisticsMutex);
			lastEvent.reset();
			dropLimit.Reset();
		}
		totalTraffic.store(0);
		started.store(true);
		if (offload.load())
			if (auto* scheduler = this->GetScheduler())
				queue->EnsureDrainer(*scheduler, SelfChannel(), this->ID());
	}
	void ComponentStop() override { started.store(false); }
	void EnvironmentShutdown() override {
		Unwalk unwalk(this);
		{
			auto state = this->LockStateWrite();
			auto& base = MutateBaseChannelState(state);
			base.clear_activeframetriggerings();
			base.clear_activepdutriggerings();
			std::lock_guard lock(listMutex);
			frameTriggerings.Store(std::make_shared<const std::vector<std::shared_ptr<FrameTriggering>>>());
			pduTriggerings.Store(std::make_shared<const std::vector<std::shared_ptr<PDUTriggering>>>());
		}
	}

	// The cached cluster while it lives; else the channel's parents are searched, unless a
	// search found none since the links last changed.
	std::shared_ptr<ClusterI> LookUpCluster() {
		if (auto cached = cluster.Load().lock())
			return cached;
		if (clusterLookedUp.load())
			return nullptr;
		std::vector<std::shared_ptr<ClusterI>> found;
		bool otherCluster = false;
		for (auto& parent : this->Parents()) {
			if (auto typed = std::dynamic_pointer_cast<ClusterI>(parent))
				found.push_back(std::move(typed));
			else if (std::dynamic_pointer_cast<Communication::Cluster>(parent))
				otherCluster = true;
		}
		if (!found.empty()) {
			if (found.size() > 1)
				Core::Log("Channel").d() << this->ID() << " is a member of " << found.size()
				                         << " clusters, the first has been used";
			cluster.Store(found.front());
			return found.front();
		}
		if (otherCluster)
			Core::Log("Channel").w() << this->ID() << " is a member of an incorrectly typed Cluster";
		else
			Core::Log("Channel").w() << this->ID() << " is not a member of a Cluster";
		cluster.Store(std::weak_ptr<ClusterI>());
		clusterLookedUp.store(true);
		return nullptr;
	}

	// Write access to the BaseChannel part of the configuration for a holder of its writer lock.
	auto& MutateBaseChannel(Core::Object::WriterLock&) { return *this->configuration.mutable_channelbase(); }
	auto& MutateBaseChannelState(Core::Object::WriterLock&) { return *this->state.mutable_channelbasestate(); }

	// Calls read with the BaseChannel part of the configuration under the configuration lock.
	template <typename F>
	auto ReadBase(F&& read) const {
		auto lock = this->LockConfigurationRead();
		return read(this->configuration.channelbase());
	}

	std::shared_ptr<Channel> SelfChannel() {
		return std::static_pointer_cast<Channel>(std::static_pointer_cast<Runtime::Component>(this->shared_from_this()));
	}

private:
	template <typename T>
	using List = ChannelDetail::Guarded<std::shared_ptr<const std::vector<std::shared_ptr<T>>>>;

	// Stops the timer when the submission ends, also by an exception.
	struct TimerGuard {
		explicit TimerGuard(Core::Timer* t) : timer(t) {
			if (timer)
				timer->Start();
		}
		~TimerGuard() {
			if (timer)
				timer->Stop();
		}
		Core::Timer* timer;
	};

	// The channels whose component mutex this thread holds while it walks their children: a
	// connector told to attach or detach then is among the children already, and adding or
	// removing it would lock that mutex again.
	static std::vector<const void*>& Walking() {
		thread_local std::vector<const void*> walking;
		return walking;
	}
	bool WalkingComponents() const {
		auto& walking = Walking();
		return std::find(walking.begin(), walking.end(), this) != walking.end();
	}
	struct Walk {
		explicit Walk(const void* c) : channel(c) { Walking().push_back(channel); }
		~Walk() {
			auto& walking = Walking();
			if (auto it = std::find(walking.rbegin(), walking.rend(), channel); it != walking.rend())
				walking.erase(std::next(it).base());
		}
		const void* channel;
	};
	// The channel's own hooks run without its component mutex.
	struct Unwalk {
		explicit Unwalk(const void* c) : channel(c) {
			auto& walking = Walking();
			if (auto it = std::find(walking.rbegin(), walking.rend(), channel); it != walking.rend()) {
				walking.erase(std::next(it).base());
				removed = true;
			}
		}
		~Unwalk() {
			if (removed)
				Walking().push_back(channel);
		}
		const void* channel;
		bool removed = false;
	};

	// One sequence per bus, shared by its channels: low 14 bits counting, bit 14 set, bit 15 clear.
	static uint16_t NextArbitrary() noexcept {
		static std::atomic<uint16_t> sequence{0};
		return static_cast<uint16_t>((sequence.fetch_add(1, std::memory_order_relaxed) & 0x3FFF) | 0x4000);
	}

	std::chrono::steady_clock::time_point Now() const {
		return clock ? clock() : std::chrono::steady_clock::now();
	}

	void IngressFailed(const Connector& connector, const char* what) {
		std::optional<uint64_t> report;
		{
			std::lock_guard lock(statisticsMutex);
			report = ingressFailures[&connector].Occurred(Now());
		}
		if (report)
			Core::Log("Channel").e() << "Ingress of " << connector.ID() << " on " << this->ID() << " failed: " << what;
	}

	static std::string URIOf(const Core::ResolverObject& object) {
		try {
			auto uri = object.URITo(false);
			return uri.empty() ? object.ID() : uri;
		} catch (const std::exception&) {
			return {};
		}
	}

	// Appends the triggerings not yet active; returns those appended (to be linked).
	template <typename T>
	std::vector<std::shared_ptr<T>> Activate(List<T>& list, const std::vector<std::shared_ptr<T>>& triggerings) {
		std::vector<std::shared_ptr<T>> appended;
		std::lock_guard lock(listMutex);
		auto current = list.Load();
		auto grown = std::make_shared<std::vector<std::shared_ptr<T>>>(*current);
		for (auto& t : triggerings)
			if (t && std::find(grown->begin(), grown->end(), t) == grown->end()) {
				grown->push_back(t);
				appended.push_back(t);
			}
		list.Store(std::move(grown));
		return appended;
	}

	template <typename T, typename AddRef, typename AddActive>
	void AddTriggering(const std::shared_ptr<T>& triggering, bool permanent, List<T>& list, AddRef addRef,
	                   AddActive addActive) {
		if (!triggering)
			throw std::invalid_argument("Invalid triggering");
		const auto uri = URIOf(*triggering);
		bool appended = false;
		{
			auto state = this->LockStateWrite();
			if (permanent) {
				auto config = this->LockConfigurationWrite();
				addRef(MutateBaseChannel(config))->set_ref(uri);
			}
			appended = !Activate(list, {triggering}).empty();
			addActive(MutateBaseChannelState(state))->set_ref(uri);
		}
		if (appended)
			this->LinkChild(triggering);
	}

	ChannelDetail::Guarded<std::shared_ptr<Core::Timer>> perMessageTimer;
	std::shared_ptr<Runtime::Utilization> utilization;
	std::shared_ptr<Runtime::SystemSignal> pendingSignal;
	std::shared_ptr<Runtime::ValueSystemSignal<uint64_t>> totalSignal;
	Core::CallbackHandle linksHandle;
	ChannelDetail::Guarded<std::weak_ptr<ClusterI>> cluster;
	std::atomic<bool> clusterLookedUp{false};
	std::atomic<bool> offload{false};
	std::atomic<bool> started{false};
	std::shared_ptr<ChannelDetail::SubmissionQueue> queue = ChannelDetail::SubmissionQueue::New();

	std::mutex listMutex; // writers of the three lists
	ChannelDetail::Guarded<std::shared_ptr<const ConnectorList>> connectors{std::make_shared<const ConnectorList>()};
	List<FrameTriggering> frameTriggerings{std::make_shared<const std::vector<std::shared_ptr<FrameTriggering>>>()};
	List<PDUTriggering> pduTriggerings{std::make_shared<const std::vector<std::shared_ptr<PDUTriggering>>>()};

	mutable std::mutex statisticsMutex;
	Event lastEvent;
	std::atomic<uint64_t> totalTraffic{0};
	ChannelDetail::RateLimit dropLimit;
	std::unordered_map<const Connector*, ChannelDetail::RateLimit> ingressFailures;
	ChannelDetail::SteadyClock clock;
};

} // namespace Communication
