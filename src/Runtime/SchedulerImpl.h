#pragma once

#include "Core/Event.h"
#include "Runtime/Scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace morvadelle::tarqo::rpc::Runtime {
class SchedulerState;
}

namespace Runtime {

class TimedDispatcher;

class SchedulerImpl final : public Scheduler {
public:
	SchedulerImpl();
	~SchedulerImpl() override;

	Core::MessagePtr CloneState() const override;
	Core::Callback<void()>& OnStateMutation() override { return onStateMutation; }
	ReaderLock LockStateRead() const override;
	WriterLock LockStateWrite() override;

	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;
	SerializeResult Serialize() const override { return {}; }

	void RemoveComponent(const std::shared_ptr<Component>& com) override;
	void RemoveAllComponents() override;

	TimingCallback GetTimingCallback(std::chrono::microseconds interval,
	                                 const std::shared_ptr<Component>& component = nullptr) override;
	TimingCallback GetMainCallback(const std::shared_ptr<Component>& component = nullptr) override;
	std::pair<uint64_t, bool> QueueThreadFunction(ThreadFunction fn) override;
	bool CancelQueuedThreadFunction(uint64_t key) override;
	void NewThread(Core::Function<void(Scheduler*)> func) override;

	std::chrono::nanoseconds TimeSinceStart() const override {
		return std::chrono::nanoseconds(timeSinceStart.load(std::memory_order_acquire));
	}
	Timestamp Now() const override;
	void Wait(Core::Event& interrupt) override;
	void WaitFor(std::chrono::nanoseconds nanos) override;
	bool WaitFor(std::chrono::nanoseconds nanos, Core::Event& interrupt) override;
	void WaitUntil(const Timestamp& timestamp) override;
	bool WaitUntil(const Timestamp& timestamp, Core::Event& interrupt) override;

	float TimeScale() const override { return timeScale.load(std::memory_order_relaxed); }
	void TimeScale(float scale) override;
	bool Realtime() const override { return realtime.load(); }
	void Realtime(bool value) override;
	void Ticker(std::shared_ptr<SchedulerTicker> value) override;
	std::shared_ptr<SchedulerTicker> Ticker() const override;

	void Start() override;
	void Stop() override;
	bool IsRunning() const override { return running.load(); }
	Core::Callback<void()>& OnStarted() override { return onStarted; }
	Core::Log Log(std::string_view tag) const override;
	void UpdateState(const morvadelle::tarqo::rpc::Runtime::SchedulerState& value) override;

	// Raises the time since start to expected + step × TimeScale unless it is already further;
	// returns the time since start (nanoseconds) as it then is. Time never goes back.
	int64_t AdvanceTime(int64_t expected, int64_t step);
	// A wall-clock wait of the dispatcher loops, ended by the stop event (StoppedException), the
	// interrupt (true) or the deadline (false).
	bool WaitWall(std::chrono::steady_clock::time_point deadline, Core::Event& interrupt);
	// The wall-clock length of a real-time wait of that much scheduler time, rounded up.
	std::chrono::nanoseconds WallDuration(int64_t nanos) const;
	// Whether the calling thread runs code of this scheduler (a thread function, a dispatcher
	// pass or Start).
	bool OnOwnThread() const;
	std::shared_ptr<SchedulerImpl> LockSelf() const;

	// Marks the calling thread as running code of the scheduler while it lives.
	class OwnThreadScope {
	public:
		explicit OwnThreadScope(const SchedulerImpl& scheduler);
		~OwnThreadScope();
		OwnThreadScope(const OwnThreadScope&) = delete;
		OwnThreadScope& operator=(const OwnThreadScope&) = delete;
	};

private:
	struct ThreadSlot;
	struct ThreadRecord {
		std::thread thread;
		std::shared_ptr<ThreadSlot> slot;
	};
	struct ComponentDispatcher {
		std::weak_ptr<Component> owner;
		std::shared_ptr<TimedDispatcher> dispatcher;
	};
	class Lifecycle;

	void WriteRunningState(bool value);
	// Waits for the stop event and, when given, the event: true when the event ended the wait.
	bool WaitImpl(int64_t nanos, bool timed, Core::Event* event);
	void WaitForTimeStep();
	// Entered with the step mutex held; releases it. The last step of a run leaves the ticker out.
	void StepTime(std::unique_lock<std::mutex>& lock, bool askTicker = true);
	void UnsynchronizeThread();
	void LowerTimeStep(int64_t interval);
	// Called with the thread mutex held; `counted` when the thread is already counted among the
	// synchronised ones.
	void StartFunctionOnThread(ThreadFunction&& fn, bool counted);
	static void RunThread(ThreadFunction fn, std::weak_ptr<Core::Object> weak, SchedulerImpl* scheduler,
	                      std::shared_ptr<ThreadSlot> slot, uint64_t generation);
	// Everything of Stop after the stop event: dispatchers, threads, the component tree. Errors
	// of the tree are thrown on the calling thread, or logged when the stop was handed over.
	void FinishStop(std::thread::id caller);
	// Ends the run's dispatchers and threads; `caller` (like the calling thread) is detached
	// rather than joined.
	void ClearDispatchersAndThreads(std::thread::id caller);
	void DestroyComponentDispatchers(std::unordered_map<const Component*, ComponentDispatcher> dispatchers);
	void PumpComponentDispatchers();
	std::optional<int64_t> SmallestPumpedInterval();
	std::string DispatcherName(const Component& component) const;

	Core::Callback<void()> onStateMutation;
	mutable std::recursive_mutex stateMutex;
	std::unique_ptr<morvadelle::tarqo::rpc::Runtime::SchedulerState> state;
	std::atomic<bool> realtime{true};
	std::atomic<float> timeScale{1.0f};
	std::atomic<bool> running{false};
	Core::Event stopEvent{true, false};

	mutable std::mutex dispatcherMutex;
	std::unordered_map<const Component*, ComponentDispatcher> componentDispatchers;
	std::shared_ptr<TimedDispatcher> mainDispatcher;

	std::mutex threadMutex;
	std::vector<ThreadRecord> threads;
	uint64_t nextKey = 0;
	std::map<uint64_t, ThreadFunction> queuedFunctions;

	mutable std::mutex stepMutex;
	std::shared_ptr<SchedulerTicker> ticker;
	uint64_t waitingCount = 0;
	uint64_t synchronizedCount = 0;
	// Written under the step mutex; read without it by threads that spin for the next step.
	std::atomic<uint64_t> stepCounter{0};
	std::atomic<bool> synchronizationActive{true};
	std::condition_variable stepCondition;
	std::atomic<int64_t> timeStep{1000};
	// Counts the runs, so that a thread left over from an earlier run leaves only its own.
	std::atomic<uint64_t> generation{0};

	std::atomic<int64_t> startTimestamp{0};
	std::atomic<int64_t> timeSinceStart{0};
	std::atomic<bool> realtimeInEffect{true};
	Core::Callback<void()> onStarted;

	// Start and the second half of Stop exclude each other; a stop handed to another thread is
	// pending until that thread takes over.
	std::mutex lifeMutex;
	std::condition_variable lifeCondition;
	bool lifeBusy = false;
	unsigned pendingStops = 0;
};

} // namespace Runtime
