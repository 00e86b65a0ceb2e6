#include "Runtime/SchedulerImpl.h"

#include "Core/EnvironmentProvider.h"
#include "Core/Rollback.h"
#include "Core/Util/Thread.h"
#include "Runtime/TimedDispatcher.h"
#include "morvadelle/tarqo/rpc/Runtime/Scheduler.pb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace Runtime {

namespace {

using SchedulerState = morvadelle::tarqo::rpc::Runtime::SchedulerState;
using Clock = std::chrono::steady_clock;

// How long a stop waits for a thread function that does not end before it detaches it.
constexpr auto kJoinBound = std::chrono::seconds(1);
// How long a thread waiting for the next step of stepped time spins before it sleeps.
constexpr auto kStepSpin = std::chrono::microseconds(50);

// The scheduler (and its run) in whose stepped time this thread takes part.
struct SynchronizedWith {
	const SchedulerImpl* scheduler = nullptr;
	uint64_t generation = 0;
};
thread_local SynchronizedWith synchronizedWith;

// The schedulers whose code runs on this thread (thread functions, raises, Start).
thread_local std::vector<const SchedulerImpl*> ownScopes;

int64_t SaturatingAdd(int64_t a, int64_t b) {
	int64_t sum = 0;
	if (__builtin_add_overflow(a, b, &sum))
		return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
	return sum;
}

// step × scale truncated toward zero; a scale that is not a number moves nothing.
int64_t Scale(int64_t step, float scale) {
	const double scaled = double(step) * double(scale);
	if (std::isnan(scaled))
		return 0;
	if (scaled >= 9.2e18)
		return std::numeric_limits<int64_t>::max();
	if (scaled <= -9.2e18)
		return std::numeric_limits<int64_t>::min();
	return static_cast<int64_t>(scaled);
}

std::string ThreadIDText(std::thread::id id) {
	std::ostringstream out;
	out << id;
	return out.str();
}

} // namespace

// The end of a scheduler thread, so that a stop can wait for it with a bound.
struct SchedulerImpl::ThreadSlot {
	std::mutex mutex;
	std::condition_variable ended;
	bool done = false;
	// Set when the thread is detached while it runs: the scheduler outlives the function.
	std::shared_ptr<SchedulerImpl> keepAlive;

	void Finish() {
		std::shared_ptr<SchedulerImpl> last;
		{
			std::lock_guard lock(mutex);
			done = true;
			last = std::move(keepAlive);
		}
		ended.notify_all();
	}
	bool WaitDone(std::chrono::nanoseconds bound) {
		std::unique_lock lock(mutex);
		return ended.wait_for(lock, bound, [this] { return done; });
	}
	// False when the thread has ended meanwhile.
	bool KeepAlive(std::shared_ptr<SchedulerImpl> scheduler) {
		std::lock_guard lock(mutex);
		if (done)
			return false;
		keepAlive = std::move(scheduler);
		return true;
	}
};

// Excludes Start and the second half of Stop from each other. A stop is pending from the moment
// it clears the running flag: a Start waits for it to finish.
class SchedulerImpl::Lifecycle {
public:
	enum class Mode { Start, PendingStop };

	Lifecycle(SchedulerImpl& scheduler, Mode mode) : scheduler(scheduler) {
		auto ready = [&] { return !scheduler.lifeBusy && (mode != Mode::Start || scheduler.pendingStops == 0); };
		auto claim = [&] {
			scheduler.lifeBusy = true;
			if (mode == Mode::PendingStop)
				--scheduler.pendingStops;
		};
		std::unique_lock lock(scheduler.lifeMutex);
		// The stop that must end first may be waiting for this very thread.
		if (mode == Mode::Start && scheduler.OnOwnThread() && !ready())
			throw std::runtime_error("The scheduler cannot be started from its own thread while it stops");
		if (ready()) {
			claim();
			return;
		}
		// The other side may need the interpreter (Python hooks and handlers): it is given up
		// while waiting, and the mutex is not held when it is taken back.
		lock.unlock();
		Core::BlockingSection section;
		lock.lock();
		scheduler.lifeCondition.wait(lock, ready);
		claim();
		lock.unlock();
	}
	~Lifecycle() { Release(); }

	void Release() {
		if (!held)
			return;
		held = false;
		{
			std::lock_guard lock(scheduler.lifeMutex);
			scheduler.lifeBusy = false;
		}
		scheduler.lifeCondition.notify_all();
	}

private:
	SchedulerImpl& scheduler;
	bool held = true;
};

SchedulerImpl::OwnThreadScope::OwnThreadScope(const SchedulerImpl& scheduler) {
	ownScopes.push_back(&scheduler);
}

SchedulerImpl::OwnThreadScope::~OwnThreadScope() {
	ownScopes.pop_back();
}

std::shared_ptr<Scheduler> Scheduler::New() {
	// The last reference may go on one of the scheduler's own threads (a handler dropping it, a
	// thread function ending): the destructor, which joins those threads and frees what their
	// stacks still use, then runs on a thread of its own.
	std::shared_ptr<SchedulerImpl> scheduler(new SchedulerImpl(), [](SchedulerImpl* last) {
		if (last->OnOwnThread()) {
			try {
				std::thread([last] { delete last; }).detach();
				return;
			} catch (const std::system_error&) {
			}
		}
		delete last;
	});
	scheduler->TimeScale(1.0f);
	return scheduler;
}

const std::type_info& Scheduler::GetTypeInfo() const {
	return typeid(Scheduler);
}

const void* Scheduler::GetMostDerived() const {
	return this;
}

SchedulerImpl::SchedulerImpl() : state(std::make_unique<SchedulerState>()) {
	state->set_timescale(1.0f);
}

SchedulerImpl::~SchedulerImpl() {
	try {
		Stop();
	} catch (...) {
	}
	ClearDispatchersAndThreads(std::this_thread::get_id());
	// The tree goes while the scheduler's members still exist.
	try {
		ShutdownEnvironment();
	} catch (...) {
	}
	try {
		SchedulerImpl::RemoveAllComponents();
	} catch (...) {
	}
	std::shared_ptr<TimedDispatcher> main;
	{
		std::lock_guard lock(dispatcherMutex);
		main.swap(mainDispatcher);
	}
}

Core::MessagePtr SchedulerImpl::CloneState() const {
	std::lock_guard lock(stateMutex);
	return std::make_unique<SchedulerState>(*state);
}

Core::Object::ReaderLock SchedulerImpl::LockStateRead() const {
	return ReaderLock(stateMutex);
}

Core::Object::WriterLock SchedulerImpl::LockStateWrite() {
	return WriterLock(stateMutex, &onStateMutation);
}

std::shared_ptr<SchedulerImpl> SchedulerImpl::LockSelf() const {
	return std::static_pointer_cast<SchedulerImpl>(std::const_pointer_cast<Core::Object>(weak_from_this().lock()));
}

bool SchedulerImpl::OnOwnThread() const {
	return std::find(ownScopes.begin(), ownScopes.end(), this) != ownScopes.end();
}

void SchedulerImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                               const Core::Serialization::CreationParameters& params) {
	Scheduler::Initialize(app, id, std::move(uuid), params);
	TimedDispatcher::Hooks hooks{[this] { PumpComponentDispatchers(); }, [this] { return SmallestPumpedInterval(); }};
	auto main = TimedDispatcher::Create(*this, "Runtime.Main", PassTimer::For(app, "Runtime.Main"), std::move(hooks));
	main->GetCallback(TimedDispatcher::StampAfterRaise, 1000);
	{
		std::lock_guard lock(dispatcherMutex);
		main.swap(mainDispatcher);
	}
	main.reset();
	InitializeEnvironment(this, nullptr);
}

std::string SchedulerImpl::DispatcherName(const Component& component) const {
	std::string id;
	try {
		id = component.ID();
	} catch (const Core::ResolverObject::UninitializedException&) {
	}
	if (id.empty()) {
		std::ostringstream address;
		address << std::hex << reinterpret_cast<uintptr_t>(&component);
		id = address.str();
	}
	return "Runtime." + id;
}

Scheduler::TimingCallback SchedulerImpl::GetTimingCallback(std::chrono::microseconds interval,
                                                           const std::shared_ptr<Component>& component) {
	std::shared_ptr<TimedDispatcher> dispatcher;
	std::shared_ptr<TimedDispatcher> main;
	std::shared_ptr<TimedDispatcher> made;
	std::shared_ptr<TimedDispatcher> replaced;
	auto find = [&] {
		std::lock_guard lock(dispatcherMutex);
		main = mainDispatcher;
		if (!component) {
			dispatcher = main;
			return true;
		}
		auto found = componentDispatchers.find(component.get());
		// An entry whose component died belongs to another object at the same address.
		if (found != componentDispatchers.end() && !found->second.owner.expired()) {
			dispatcher = found->second.dispatcher;
			return true;
		}
		if (!made)
			return false;
		if (found != componentDispatchers.end())
			replaced = std::move(found->second.dispatcher);
		componentDispatchers[component.get()] = {component, made};
		dispatcher = made;
		return true;
	};
	if (!find()) {
		// Made outside the lock: the statistics timer is looked up in the application.
		std::string name = DispatcherName(*component);
		auto timer = PassTimer::For(GetApplication(), name);
		made = TimedDispatcher::Create(*this, std::move(name), std::move(timer));
		find();
	}
	if (replaced)
		replaced->Stop();
	if (!dispatcher)
		throw std::runtime_error("Could not find a suitable dispatcher");
	if (!realtimeInEffect.load() && interval.count() > 0)
		LowerTimeStep(interval.count());
	auto callback = dispatcher->GetCallback(TimedDispatcher::StampBeforeRaise, interval.count());
	// A component dispatcher without a thread of its own is raised with every main pass: the
	// main loop keeps up with its intervals too.
	if (dispatcher != main && main && !dispatcher->HasThread())
		main->NotifyChanged();
	return callback;
}

Scheduler::TimingCallback SchedulerImpl::GetMainCallback(const std::shared_ptr<Component>& component) {
	return GetTimingCallback(std::chrono::microseconds(1000), component);
}

void SchedulerImpl::PumpComponentDispatchers() {
	if (!running.load())
		return;
	std::vector<std::shared_ptr<TimedDispatcher>> pumped;
	{
		std::lock_guard lock(dispatcherMutex);
		for (const auto& [component, entry] : componentDispatchers)
			if (!entry.dispatcher->HasThread() && entry.dispatcher->Heard())
				pumped.push_back(entry.dispatcher);
	}
	for (const auto& dispatcher : pumped)
		dispatcher->RaiseDueCallbacks();
}

std::optional<int64_t> SchedulerImpl::SmallestPumpedInterval() {
	std::optional<int64_t> smallest;
	std::lock_guard lock(dispatcherMutex);
	for (const auto& [component, entry] : componentDispatchers)
		if (!entry.dispatcher->HasThread())
			if (auto interval = entry.dispatcher->SmallestInterval(); interval && (!smallest || *interval < *smallest))
				smallest = interval;
	return smallest;
}

void SchedulerImpl::LowerTimeStep(int64_t interval) {
	int64_t current = timeStep.load();
	while (interval < current && !timeStep.compare_exchange_weak(current, interval)) {
	}
}

void SchedulerImpl::RemoveComponent(const std::shared_ptr<Component>& com) {
	Scheduler::RemoveComponent(com);
	std::unordered_map<const Component*, ComponentDispatcher> removed;
	{
		std::lock_guard lock(dispatcherMutex);
		if (auto node = componentDispatchers.extract(com.get()))
			removed.insert(std::move(node));
	}
	DestroyComponentDispatchers(std::move(removed));
}

void SchedulerImpl::RemoveAllComponents() {
	Scheduler::RemoveAllComponents();
	std::unordered_map<const Component*, ComponentDispatcher> removed;
	{
		std::lock_guard lock(dispatcherMutex);
		removed.swap(componentDispatchers);
	}
	DestroyComponentDispatchers(std::move(removed));
}

void SchedulerImpl::DestroyComponentDispatchers(std::unordered_map<const Component*, ComponentDispatcher> dispatchers) {
	for (auto& [component, entry] : dispatchers)
		entry.dispatcher->Stop();
}

Timestamp SchedulerImpl::Now() const {
	return Timestamp(std::chrono::nanoseconds(startTimestamp.load() + timeSinceStart.load(std::memory_order_acquire)));
}

void SchedulerImpl::TimeScale(float scale) {
	auto lock = LockStateWrite();
	timeScale.store(scale);
	state->set_timescale(scale);
}

void SchedulerImpl::Realtime(bool value) {
	if (running.load())
		throw std::runtime_error("Cannot change realtime mode while running");
	realtime.store(value);
}

void SchedulerImpl::Ticker(std::shared_ptr<SchedulerTicker> value) {
	if (running.load())
		throw std::runtime_error("Cannot change ticker while running");
	std::lock_guard lock(stepMutex);
	ticker = std::move(value);
}

std::shared_ptr<SchedulerTicker> SchedulerImpl::Ticker() const {
	std::lock_guard lock(stepMutex);
	return ticker;
}

Core::Log SchedulerImpl::Log(std::string_view tag) const {
	if (running.load())
		return Core::Log(std::string(tag), double(TimeSinceStart().count()) / 1e9);
	return Core::Log(std::string(tag));
}

void Scheduler::UpdateState(const morvadelle::tarqo::rpc::Runtime::SchedulerState&) {
	throw std::runtime_error("This scheduler keeps no state message");
}

void SchedulerImpl::UpdateState(const SchedulerState& value) {
	auto lock = LockStateWrite();
	*state = value;
}

void SchedulerImpl::WriteRunningState(bool value) {
	auto lock = LockStateWrite();
	state->set_running(value);
}

// ---- Start and stop ----

void SchedulerImpl::Start() {
	std::shared_ptr<TimedDispatcher> main;
	{
		std::lock_guard lock(dispatcherMutex);
		main = mainDispatcher;
	}
	if (!main)
		throw Core::ResolverObject::UninitializedException();
	if (running.load())
		return;
	Lifecycle life(*this, Lifecycle::Mode::Start);
	OwnThreadScope own(*this);
	{
		std::lock_guard lock(lifeMutex);
		if (running.load())
			return;
		// Reset before the running flag is set, so that no wait sees the stop of the last run.
		stopEvent.Reset();
		running.store(true);
	}
	Core::Rollback rollback("scheduler start");
	rollback.Push("set running back to false", [this] { running.exchange(false); });
	WriteRunningState(true);
	rollback.Push("set the running state back to false", [this] { WriteRunningState(false); });
	rollback.Push("set the stop event", [this] { stopEvent.Set(); });
	timeStep.store(1000);
	realtimeInEffect.store(realtime.load());
	synchronizationActive.store(true);
	generation.fetch_add(1);
	InitializeEnvironment(this, nullptr);
	rollback.Push("completely shut down the environment", [this] { ShutdownEnvironment(); });

	// Every dispatcher's time starts afresh with the run; stepped time steps no coarser than the
	// smallest interval asked for.
	std::vector<std::shared_ptr<TimedDispatcher>> dispatchers{main};
	{
		std::lock_guard lock(dispatcherMutex);
		for (const auto& [component, entry] : componentDispatchers)
			dispatchers.push_back(entry.dispatcher);
	}
	for (const auto& dispatcher : dispatchers) {
		dispatcher->Restart();
		if (auto smallest = dispatcher->SmallestInterval(); smallest && *smallest > 0 && !realtimeInEffect.load())
			LowerTimeStep(*smallest);
	}
	startTimestamp.store(Timestamp::Now().NanosSince1Jan2007().count());
	timeSinceStart.store(0);

	StartComponent(nullptr, nullptr);
	rollback.Push("completely stop the scheduler component", [this] { StopComponent(); });
	rollback.Push("clear dispatchers and threads",
	              [this, caller = std::this_thread::get_id()] { ClearDispatchersAndThreads(caller); });
	if (realtimeInEffect.load()) {
		// Those made by the components' hooks get their threads too.
		dispatchers.assign(1, main);
		{
			std::lock_guard lock(dispatcherMutex);
			for (const auto& [component, entry] : componentDispatchers)
				dispatchers.push_back(entry.dispatcher);
		}
		for (const auto& dispatcher : dispatchers)
			dispatcher->StartOnThread();
		// The main loop may have sized its wait while the others were still pumped by it.
		main->NotifyChanged();
	}
	{
		std::lock_guard lock(threadMutex);
		// All of them take part in stepped time before the first one can take a step alone.
		{
			std::lock_guard stepLock(stepMutex);
			synchronizedCount += queuedFunctions.size();
		}
		for (auto& [key, fn] : queuedFunctions)
			StartFunctionOnThread(std::move(fn), true);
		queuedFunctions.clear();
	}
	rollback.Cancel();
	life.Release();
	if (running.load())
		onStarted();
}

void SchedulerImpl::Stop() {
	{
		std::lock_guard lock(lifeMutex);
		if (!running.exchange(false))
			return;
		stopEvent.Set();
		++pendingStops;
	}
	WriteRunningState(false);
	const auto caller = std::this_thread::get_id();
	// On one of the scheduler's own threads the rest would wait for the calling thread itself (or
	// for a lock it holds): it runs on a thread of its own instead.
	if (OnOwnThread()) {
		if (auto self = LockSelf()) {
			try {
				std::thread([self, caller] {
					Core::Util::Thread::SetCurrentThreadName("Runtime.Stop");
					try {
						self->FinishStop(caller);
					} catch (...) {
					}
				}).detach();
				return;
			} catch (const std::system_error&) {
			}
		}
	}
	FinishStop(caller);
}

void SchedulerImpl::FinishStop(std::thread::id caller) {
	const bool handedOver = caller != std::this_thread::get_id();
	Lifecycle life(*this, Lifecycle::Mode::PendingStop);
	ClearDispatchersAndThreads(caller);
	std::optional<std::string> error;
	try {
		ShutdownEnvironment();
	} catch (const std::exception& e) {
		error = e.what();
	}
	life.Release();
	if (!error)
		return;
	if (!handedOver)
		throw std::runtime_error(*error);
	Log("Scheduler").e() << "Failed to stop the component tree: " << *error;
}

void SchedulerImpl::ClearDispatchersAndThreads(std::thread::id caller) {
	Core::BlockingSection section;
	std::unordered_map<const Component*, ComponentDispatcher> dispatchers;
	std::map<uint64_t, ThreadFunction> dropped;
	std::shared_ptr<TimedDispatcher> main;
	{
		std::lock_guard threadLock(threadMutex);
		{
			std::lock_guard lock(dispatcherMutex);
			dispatchers.swap(componentDispatchers);
			main = mainDispatcher;
		}
		dropped.swap(queuedFunctions);
	}
	if (main)
		main->Stop();
	DestroyComponentDispatchers(std::move(dispatchers));
	dropped.clear();

	synchronizationActive.store(false);
	if (!realtimeInEffect.load()) {
		// One last step wakes every thread waiting for one; from now on stepped waits step at once.
		std::unique_lock lock(stepMutex);
		StepTime(lock, false);
	}

	std::vector<ThreadRecord> joining;
	{
		std::lock_guard lock(threadMutex);
		joining.swap(threads);
	}
	for (auto& record : joining) {
		const auto id = record.thread.get_id();
		if (id == caller || id == std::this_thread::get_id()) {
			record.thread.detach();
			continue;
		}
		if (record.slot->WaitDone(kJoinBound) || !record.slot->KeepAlive(LockSelf())) {
			record.thread.join();
			continue;
		}
		Log("Scheduler").w() << "Thread " << id << " did not end within "
		                     << std::chrono::duration_cast<std::chrono::milliseconds>(kJoinBound).count()
		                     << " ms of the stop; detaching it";
		record.thread.detach();
	}
	std::lock_guard lock(stepMutex);
	synchronizedCount = 0;
	waitingCount = 0;
}

// ---- Time ----

int64_t SchedulerImpl::AdvanceTime(int64_t expected, int64_t step) {
	const float scale = timeScale.load(std::memory_order_relaxed);
	if (scale != 1.0f)
		step = Scale(step, scale);
	const int64_t target = SaturatingAdd(expected, step);
	int64_t current = timeSinceStart.load();
	while (target > current)
		if (timeSinceStart.compare_exchange_weak(current, target))
			return target;
	return current;
}

std::chrono::nanoseconds SchedulerImpl::WallDuration(int64_t nanos) const {
	const float scale = timeScale.load(std::memory_order_relaxed);
	if (scale == 1.0f || !(scale > 0.0f) || std::isinf(scale))
		return std::chrono::nanoseconds(nanos);
	const double wall = std::ceil(double(nanos) / double(scale));
	if (wall >= 9.2e18)
		return std::chrono::nanoseconds::max();
	return std::chrono::nanoseconds(static_cast<int64_t>(wall));
}

bool SchedulerImpl::WaitWall(Clock::time_point deadline, Core::Event& interrupt) {
	if (!running.load())
		throw StoppedException{};
	Core::Event* events[] = {&stopEvent, &interrupt};
	const int32_t index = Core::Event::WaitForMultipleUntil(events, 2, deadline);
	if (index == 0)
		throw StoppedException{};
	return index == 1;
}

void SchedulerImpl::StepTime(std::unique_lock<std::mutex>& lock, bool askTicker) {
	int64_t step = timeStep.load();
	if (ticker && askTicker) {
		try {
			if (auto advance = ticker->GetNextTimeAdvance(this))
				step = advance->count();
		} catch (const std::exception& e) {
			Core::Log("Scheduler").e() << "Ticker failed: " << e.what();
		} catch (...) {
			Core::Log("Scheduler").e() << "Ticker failed: Unknown exception";
		}
	}
	AdvanceTime(timeSinceStart.load(), step > std::numeric_limits<int64_t>::max() / 1000 ? std::numeric_limits<int64_t>::max()
	                                                                                       : step * 1000);
	stepCounter.fetch_add(1, std::memory_order_release);
	waitingCount = 0;
	lock.unlock();
	stepCondition.notify_all();
	if (mainDispatcher)
		mainDispatcher->RaiseDueCallbacks();
}

void SchedulerImpl::WaitForTimeStep() {
	// Threads in lock-step arrive together and hold the mutex only briefly: trying a little
	// before blocking keeps them from sleeping on it.
	std::unique_lock lock(stepMutex, std::defer_lock);
	for (int tries = 0; tries < 200 && !lock.try_lock(); ++tries)
		__builtin_ia32_pause();
	if (!lock.owns_lock())
		lock.lock();
	if (!synchronizationActive.load() || synchronizedCount == 0 || realtimeInEffect.load()) {
		StepTime(lock);
		return;
	}
	const uint64_t remembered = stepCounter.load();
	if (synchronizedWith.scheduler == this && synchronizedWith.generation == generation.load()) {
		if (++waitingCount >= synchronizedCount) {
			StepTime(lock);
			return;
		}
	}
	auto stepped = [&] { return stepCounter.load(std::memory_order_acquire) != remembered; };
	// Threads in lock-step mostly see the next step within microseconds: a short spin spares
	// them going to sleep and being woken for every step.
	lock.unlock();
	const auto spinUntil = Clock::now() + kStepSpin;
	while (!stepped()) {
		if (Clock::now() > spinUntil) {
			lock.lock();
			stepCondition.wait(lock, stepped);
			return;
		}
		std::this_thread::yield();
	}
}

void SchedulerImpl::UnsynchronizeThread() {
	std::unique_lock lock(stepMutex);
	if (synchronizedWith.scheduler != this)
		return;
	const bool current = synchronizedWith.generation == generation.load();
	synchronizedWith = {};
	if (!current)
		return;
	if (synchronizedCount > 0)
		--synchronizedCount;
	// The others may all be waiting for this thread, or none is left: time moves on.
	if (!realtimeInEffect.load() && waitingCount >= synchronizedCount)
		StepTime(lock);
}

// ---- Waits ----

bool SchedulerImpl::WaitImpl(int64_t nanos, bool timed, Core::Event* event) {
	if (!running.load())
		throw StoppedException{};
	if (timed && nanos < 0)
		return false;
	Core::Event* events[] = {&stopEvent, event};
	const uint32_t count = event ? 2 : 1;
	int32_t index = -1;
	if (realtimeInEffect.load()) {
		if (!timed) {
			index = Core::Event::WaitForMultipleInfinite(events, count);
		} else if (nanos == 0) {
			index = Core::Event::CheckMultiple(events, count);
		} else {
			const auto wall = WallDuration(nanos);
			index = Core::Event::WaitForMultipleUntil(
			    events, count, wall == std::chrono::nanoseconds::max() ? Clock::time_point::max() : Clock::now() + wall);
		}
	} else {
		Core::BlockingSection section;
		const int64_t target = timed ? SaturatingAdd(timeSinceStart.load(), nanos == 0 ? 1 : nanos) : 0;
		for (;;) {
			if (timed && timeSinceStart.load() >= target)
				break;
			// The stop event is looked at first; an auto-reset event is taken only when it ends
			// the wait.
			if (stopEvent.IsSet()) {
				index = 0;
				break;
			}
			if (event && event->IsSet()) {
				index = 1;
				break;
			}
			WaitForTimeStep();
		}
	}
	if (index == 0)
		throw StoppedException{};
	return index == 1;
}

void SchedulerImpl::Wait(Core::Event& interrupt) {
	WaitImpl(0, false, &interrupt);
}

void SchedulerImpl::WaitFor(std::chrono::nanoseconds nanos) {
	WaitImpl(nanos.count(), true, nullptr);
}

bool SchedulerImpl::WaitFor(std::chrono::nanoseconds nanos, Core::Event& interrupt) {
	return WaitImpl(nanos.count(), true, &interrupt);
}

void SchedulerImpl::WaitUntil(const Timestamp& timestamp) {
	const auto now = Now();
	if (now.NanosSince1Jan2007() < timestamp.NanosSince1Jan2007())
		WaitFor(timestamp - now);
}

bool SchedulerImpl::WaitUntil(const Timestamp& timestamp, Core::Event& interrupt) {
	const auto now = Now();
	if (now.NanosSince1Jan2007() < timestamp.NanosSince1Jan2007())
		return WaitImpl((timestamp - now).count(), true, &interrupt);
	return false;
}

// ---- Threads ----

std::pair<uint64_t, bool> SchedulerImpl::QueueThreadFunction(ThreadFunction fn) {
	std::lock_guard lock(threadMutex);
	if (running.load()) {
		StartFunctionOnThread(std::move(fn), false);
		return {0, false};
	}
	const uint64_t key = nextKey++;
	queuedFunctions.emplace(key, std::move(fn));
	return {key, true};
}

bool SchedulerImpl::CancelQueuedThreadFunction(uint64_t key) {
	ThreadFunction removed;
	std::lock_guard lock(threadMutex);
	auto it = queuedFunctions.find(key);
	if (it == queuedFunctions.end())
		return false;
	removed = std::move(it->second);
	queuedFunctions.erase(it);
	return true;
}

void SchedulerImpl::StartFunctionOnThread(ThreadFunction&& fn, bool counted) {
	if (!counted) {
		std::lock_guard lock(stepMutex);
		++synchronizedCount;
	}
	try {
		threads.reserve(threads.size() + 1);
		auto slot = std::make_shared<ThreadSlot>();
		std::thread thread(&SchedulerImpl::RunThread, std::move(fn), weak_from_this(), this, slot, generation.load());
		threads.push_back({std::move(thread), std::move(slot)});
	} catch (...) {
		std::lock_guard lock(stepMutex);
		--synchronizedCount;
		throw;
	}
}

void SchedulerImpl::RunThread(ThreadFunction fn, std::weak_ptr<Core::Object> weak, SchedulerImpl* scheduler,
                              std::shared_ptr<ThreadSlot> slot, uint64_t generation) {
	auto lock = [&weak] {
		return std::static_pointer_cast<SchedulerImpl>(std::const_pointer_cast<Core::Object>(weak.lock()));
	};
	// From here on a last reference dropped on this thread ends the scheduler on another one.
	OwnThreadScope own(*scheduler);
	const std::string id = ThreadIDText(std::this_thread::get_id());
	bool synchronized = false;
	if (lock()) {
		synchronizedWith = {scheduler, generation};
		synchronized = true;
	} else {
		// The scheduler is being destroyed and waits for this thread: its waits only throw.
		Core::Log("Scheduler").d() << "Unable to synchronize thread " << id;
	}
	auto failed = [&](const char* text) {
		if (auto self = lock())
			self->Log("Scheduler").e() << "Thread " << id << " failed: " << text;
		else
			Core::Log("Scheduler").e() << "Thread " << id << " failed: " << text;
	};
	try {
		fn(scheduler);
	} catch (const StoppedException&) {
	} catch (const std::exception& e) {
		failed(e.what());
	} catch (...) {
		failed("Unknown exception thrown");
	}
	fn = nullptr;
	if (synchronized) {
		if (auto self = lock())
			self->UnsynchronizeThread();
		else
			Core::Log("Scheduler").d() << "Unable to unsynchronize thread " << id;
	}
	slot->Finish();
}

void SchedulerImpl::NewThread(Core::Function<void(Scheduler*)> func) {
	QueueThreadFunction([weak = weak_from_this(), func = std::move(func)](Scheduler*) {
		auto self = std::static_pointer_cast<SchedulerImpl>(std::const_pointer_cast<Core::Object>(weak.lock()));
		if (!self)
			return;
		const auto id = std::this_thread::get_id();
		try {
			func(self.get());
		} catch (const StoppedException&) {
		} catch (const std::exception& e) {
			self->Log("TextAPI").e() << "Python thread " << id << " failed with exception: " << e.what();
		} catch (...) {
			self->Log("TextAPI").e() << "Python thread " << id << " failed with an unknown exception";
		}
	});
}

} // namespace Runtime
