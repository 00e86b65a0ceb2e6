#include "Communication/StackImpl.h"

#include "Communication/Controller.h"
#include "Communication/DataLinkEventPoint.h"
#include "Communication/PDUPoint.h"
#include "Communication/PointProcessor.h"
#include "Core/Logger.h"
#include "Core/ObjectLevels.h"
#include "Frames/Confirmation.h"
#include "Frames/Frame.h"
#include "Runtime/FieldNames.h"
#include "Runtime/Scheduler.h"

#include <algorithm>
#include <shared_mutex>
#include <stdexcept>

namespace Communication {

namespace {

// The points waiting on one thread to be sent out, each through its own stack, and whether a
// dispatch runs on the thread.
struct Pending {
	std::shared_ptr<StackImpl> stack;
	std::shared_ptr<Runtime::Point> point;
};
struct DispatchState {
	bool inProgress = false;
	std::deque<Pending> queue;
};

DispatchState& ThreadDispatch() {
	thread_local std::unique_ptr<DispatchState> state;
	if (!state)
		state = std::make_unique<DispatchState>();
	return *state;
}

void Drain(DispatchState& state) {
	while (!state.queue.empty()) {
		Pending next = state.queue.front();
		next.stack->RaisePoint(next.point);
		state.queue.pop_front();
	}
}

constexpr std::size_t ControllerCacheBound = 256;

} // namespace

// One immutable list of processors, in the order they were added, with the processors each
// controller's points reach, built on first need and kept while the list stands (a processor
// whose association changes keeps its old place until the list changes).
struct StackImpl::ProcessorSet {
	struct Selection {
		std::weak_ptr<Controller> controller;
		std::vector<PointProcessor*> processors;
	};

	std::vector<std::shared_ptr<PointProcessor>> list;
	mutable std::shared_mutex cacheMutex;
	mutable std::vector<std::unique_ptr<const Selection>> cache;

	// The processors for the controller's points; `scratch` holds them when the cache is full.
	const std::vector<PointProcessor*>& For(const std::shared_ptr<Controller>& controller,
	                                        std::vector<PointProcessor*>& scratch) const {
		auto same = [&](const Selection& s) { return !s.controller.owner_before(controller) && !controller.owner_before(s.controller); };
		{
			std::shared_lock lock(cacheMutex);
			for (const auto& s : cache)
				if (same(*s))
					return s->processors;
		}
		auto selection = std::make_unique<Selection>();
		selection->controller = controller;
		for (const auto& processor : list) {
			auto association = processor->GetControllerAssociation();
			if (!association)
				selection->processors.push_back(processor.get());
			else if (auto bound = association->lock(); bound && bound == controller)
				selection->processors.push_back(processor.get());
		}
		std::unique_lock lock(cacheMutex);
		for (const auto& s : cache)
			if (same(*s))
				return s->processors;
		if (cache.size() >= ControllerCacheBound) {
			scratch = std::move(selection->processors);
			return scratch;
		}
		cache.push_back(std::move(selection));
		return cache.back()->processors;
	}
};

std::shared_ptr<Stack> Stack::New() {
	return std::make_shared<StackImpl>();
}

StackImpl::StackImpl() {
	processors.Store(std::make_shared<const ProcessorSet>());
}

StackImpl::~StackImpl() {
	// The subscriptions go first: a dropped handle waits for calls of it on other threads.
	std::vector<Subscription> dropped;
	{
		std::lock_guard lock(configMutex);
		dropped.swap(subscriptions);
	}
	dropped.clear();
}

void StackImpl::AddPointProcessor(const std::shared_ptr<PointProcessor>& processor) {
	if (!processor)
		throw std::invalid_argument("Cannot add an empty PointProcessor to the stack");
	std::shared_ptr<const ProcessorSet> replaced;
	{
		std::lock_guard lock(configMutex);
		auto current = processors.Load();
		if (std::find(current->list.begin(), current->list.end(), processor) != current->list.end())
			throw std::runtime_error("The PointProcessor is already present in the stack");
		AddComponent(processor);
		auto next = std::make_shared<ProcessorSet>();
		next->list = current->list;
		next->list.push_back(processor);
		replaced = processors.Exchange(std::move(next));
		subscriptions.push_back(
		    {processor.get(), processor->OnPoint().Add([this](Consuming point) { OnProcessorPoint(point); })});
		if (suppressed.load())
			processor->SuppressConfigurationUpdates();
	}
}

bool StackImpl::RemoveLocked(const std::shared_ptr<PointProcessor>& processor, Core::CallbackHandle& handle,
                             std::shared_ptr<const ProcessorSet>& replaced) {
	RemoveComponent(processor);
	auto current = processors.Load();
	auto it = std::find(current->list.begin(), current->list.end(), processor);
	const bool found = it != current->list.end();
	auto next = std::make_shared<ProcessorSet>();
	next->list = current->list;
	if (found)
		next->list.erase(next->list.begin() + (it - current->list.begin()));
	replaced = processors.Exchange(std::move(next));
	auto sub = std::find_if(subscriptions.begin(), subscriptions.end(),
	                        [&](const Subscription& s) { return s.processor == processor.get(); });
	if (sub != subscriptions.end()) {
		handle = std::move(sub->handle);
		subscriptions.erase(sub);
	}
	return found;
}

bool StackImpl::RemovePointProcessor(const std::shared_ptr<PointProcessor>& processor) {
	if (!processor)
		return false;
	// The handle and the old list go after the lock (declared before it).
	Core::CallbackHandle handle;
	std::shared_ptr<const ProcessorSet> replaced;
	std::lock_guard lock(configMutex);
	return RemoveLocked(processor, handle, replaced);
}

bool StackImpl::ReleasePointProcessor(const std::shared_ptr<PointProcessor>& processor) {
	if (!processor)
		return false;
	Core::CallbackHandle handle;
	std::shared_ptr<const ProcessorSet> replaced;
	std::lock_guard lock(configMutex);
	if (processor->DecrementUseCount() != 0)
		return false;
	return RemoveLocked(processor, handle, replaced);
}

std::shared_ptr<PointProcessor> StackImpl::GetPointProcessorByID(const std::string& id) const {
	auto set = processors.Load();
	for (const auto& processor : set->list) {
		try {
			if (processor->ID() == id)
				return processor;
		} catch (const Core::ResolverObject::UninitializedException&) {
		}
	}
	return nullptr;
}

void StackImpl::SuppressConfigurationUpdates() {
	std::lock_guard lock(configMutex);
	if (suppressed.load())
		throw std::logic_error("Configuration updates are already suppressed");
	resumed.Reset();
	suppressed.store(true);
	for (const auto& processor : processors.Load()->list)
		processor->SuppressConfigurationUpdates();
}

void StackImpl::UnsuppressConfigurationUpdates() {
	std::lock_guard lock(configMutex);
	if (!suppressed.load())
		throw std::logic_error("Configuration updates were not suppressed");
	suppressed.store(false);
	// Submitters are let go however the processors take it.
	struct Resume {
		Core::Event& event;
		~Resume() { event.Set(); }
	} resume{resumed};
	for (const auto& processor : processors.Load()->list)
		processor->UnsuppressConfigurationUpdates();
}

std::shared_ptr<const StackImpl::ProcessorSet> StackImpl::AwaitProcessors() const {
	while (suppressed.load(std::memory_order_acquire))
		resumed.Wait();
	return processors.Load();
}

void StackImpl::StampTimestamp(Runtime::Point& point) const {
	if (point.Timestamp().NanosSince1Jan2007().count() == 0)
		if (auto* scheduler = GetScheduler())
			point.TimestampSet(scheduler->Now());
}

Stack::IngressActions StackImpl::SubmitToPointProcessors(const ProcessorSet& set, const Consuming& point) const {
	if (set.list.empty())
		return IngressActions::Ignored;
	std::vector<PointProcessor*> scratch;
	const auto& selected = set.For(ControllerAttributeOf(*point), scratch);
	bool taken = false;
	for (auto group : {PointProcessor::PriorityGroup::Tagger, PointProcessor::PriorityGroup::Consumer})
		for (auto* processor : selected)
			if (processor->GetPriorityGroup() == group)
				taken = processor->SubmitPoint(point) || taken;
	return taken ? IngressActions::Received : IngressActions::Ignored;
}

Stack::IngressActions StackImpl::SubmitPoint(const Consuming& point) {
	if (!point)
		throw std::invalid_argument("Cannot submit an empty point to the stack");
	StampTimestamp(*point);
	IngressActions result;
	{
		auto set = AwaitProcessors();
		result = SubmitToPointProcessors(*set, point);
	}
	DispatchPoint(point.Point());
	return result;
}

void StackImpl::OnProcessorPoint(const Consuming& point) {
	if (!point)
		return;
	StampTimestamp(*point);
	SubmitToPointProcessors(*processors.Load(), point);
	DispatchPoint(point.Point());
}

std::shared_ptr<Runtime::Point> StackImpl::SubmitPointAndGetResponse(const Consuming& point, int64_t timeout) {
	if (!point)
		throw std::invalid_argument("Cannot submit an empty point to the stack");
	auto set = AwaitProcessors();
	auto best = PointProcessor::HandlerPriority::NoHandler;
	std::vector<PointProcessor*> candidates;
	for (const auto& processor : set->list) {
		auto priority = processor->IsHandlerForPointWithResponse(Consuming(point.Point()));
		if (priority == PointProcessor::HandlerPriority::NoHandler || priority < best)
			continue;
		if (priority > best) {
			best = priority;
			candidates.clear();
		}
		candidates.push_back(processor.get());
	}
	if (candidates.empty())
		throw std::runtime_error("No active PointProcessors can handle the submitted point");
	if (candidates.size() > 1)
		throw std::runtime_error("Multiple active PointProcessors can handle the submitted point with the same priority");
	auto response = candidates.front()->SubmitPointAndGetResponse(point, timeout);
	if (response)
		DispatchPoint(point.Point());
	return response;
}

Stack::IngressActions StackImpl::SubmitNetworkEvent(const std::shared_ptr<Frames::NetworkEvent>& event,
                                                     const std::shared_ptr<Controller>& controller) {
	if (auto frame = Frames::InterfaceCast<Frames::Frame>(event))
		return SubmitPoint(DataLinkPDUPoint::NewFromFrame(controller, std::move(frame), Runtime::Point::Direction::Receive));
	bool matched = false;
	if (auto confirmation = Frames::InterfaceCast<Frames::Confirmation>(event))
		matched = MatchConfirmation(confirmation);
	auto result = SubmitPoint(DataLinkEventPoint::NewFromEvent(controller, event));
	if (result == IngressActions::Received || matched)
		return IngressActions::Received;
	return IngressActions::Ignored;
}

void StackImpl::RaisePoint(const std::shared_ptr<Runtime::Point>& point) {
	try {
		OnPoint()(point);
	} catch (const std::exception& e) {
		Core::Log("Stack").w() << "Failed to dispatch point, " << e.what();
	}
}

void StackImpl::DispatchPoint(const std::shared_ptr<Runtime::Point>& point) {
	RecordForConfirmation(point);
	auto& state = ThreadDispatch();
	if (state.inProgress) {
		// A stack already being destroyed (a processor emitting while its subscription is
		// dropped) sends nothing out any more.
		if (auto self = weak_from_this().lock())
			state.queue.push_back({std::static_pointer_cast<StackImpl>(std::move(self)), point});
		return;
	}
	state.inProgress = true;
	struct Done {
		DispatchState& state;
		~Done() { state.inProgress = false; }
	} done{state};
	if (!state.queue.empty()) {
		Core::Log("Stack").w() << "Late dispatching " << state.queue.size() << " points that were left in the queue";
		Drain(state);
	}
	RaisePoint(point);
	Drain(state);
}

void StackImpl::RecordForConfirmation(const std::shared_ptr<Runtime::Point>& shared) {
	const Runtime::Point& point = *shared;
	if (point.PointDirection() != Runtime::Point::Direction::Transmit ||
	    point.Level().primary != Runtime::PointLevel::DataLinkPDU)
		return;
	auto* dataLink = dynamic_cast<const DataLinkPDUPoint*>(&point);
	if (!dataLink)
		return;
	std::shared_ptr<Frames::Frame> frame;
	try {
		frame = dataLink->Frame();
	} catch (const std::exception&) {
		return; // the transmit path reports it
	}
	if (!frame)
		return;
	std::weak_ptr<DataLinkPDUPoint> weak = std::static_pointer_cast<DataLinkPDUPoint>(shared);
	bool warn = false;
	{
		std::lock_guard lock(confirmationMutex);
		const uint64_t sequence = ++confirmationSequence;
		awaiting[frame.get()] = {std::move(weak), sequence};
		awaitingOrder.emplace_back(frame.get(), sequence);
		auto current = [&](const std::pair<const Frames::Frame*, uint64_t>& entry) {
			auto it = awaiting.find(entry.first);
			return it != awaiting.end() && it->second.sequence == entry.second;
		};
		if (awaiting.size() > confirmationBound && sequence >= nextSweep) {
			std::erase_if(awaiting, [](const auto& entry) { return entry.second.point.expired(); });
			nextSweep = sequence + std::max<std::size_t>(confirmationBound / 4, 1);
		}
		while (awaiting.size() > confirmationBound && !awaitingOrder.empty()) {
			if (current(awaitingOrder.front())) {
				awaiting.erase(awaitingOrder.front().first);
				if (!boundWarned)
					warn = boundWarned = true;
			}
			awaitingOrder.pop_front();
		}
		// The order list keeps entries of keys since replaced or matched: compact it.
		if (awaitingOrder.size() > 2 * confirmationBound + 16) {
			std::erase_if(awaitingOrder, [&](const auto& entry) { return !current(entry); });
		}
	}
	if (warn)
		Core::Log("Stack").w() << ID() << " holds " << confirmationBound
		                       << " transmitted points awaiting their confirmations, dropping the oldest";
}

bool StackImpl::MatchConfirmation(const std::shared_ptr<Frames::Confirmation>& confirmation) {
	auto frame = confirmation->Frame();
	std::shared_ptr<DataLinkPDUPoint> point;
	bool found = false;
	{
		std::lock_guard lock(confirmationMutex);
		if (auto it = awaiting.find(frame.get()); frame && it != awaiting.end()) {
			found = true;
			point = it->second.point.lock();
			awaiting.erase(it);
		}
	}
	if (!found) {
		Core::Log("Stack").d() << "Received unexpected confirmation, ignoring";
		return false;
	}
	if (!point)
		return false;
	point->SetConfirmation(confirmation);
	return true;
}

std::size_t StackImpl::PendingConfirmations() const {
	std::lock_guard lock(confirmationMutex);
	return awaiting.size();
}

void StackImpl::SetConfirmationBound(std::size_t bound) {
	std::lock_guard lock(confirmationMutex);
	confirmationBound = std::max<std::size_t>(bound, 1);
}

} // namespace Communication
