#include "Runtime/Scheduler.h"

#include "SchedulerSupport.h"
#include "Core/ModuleCreator.h"
#include "Core/Statistics.h"
#include "morvadelle/tarqo/rpc/Runtime/Scheduler.pb.h"
#include "support/LogCapture.h"

#include <pthread.h>

#include <map>
#include <thread>

using namespace TestSupport;
using Runtime::Scheduler;
using Entries = std::vector<std::string>;
using Stopped = Runtime::Scheduler::StoppedException;

namespace {

morvadelle::tarqo::rpc::Runtime::SchedulerState StateOf(Scheduler& scheduler) {
	auto state = scheduler.CloneState();
	return dynamic_cast<morvadelle::tarqo::rpc::Runtime::SchedulerState&>(*state);
}

std::string CurrentThreadName() {
	char name[16] = {};
	pthread_getname_np(pthread_self(), name, sizeof name);
	return name;
}

// Polls until the condition holds or a generous bound passes.
bool Eventually(const std::function<bool()>& condition) {
	const auto until = SteadyClock::now() + 5s;
	while (!condition()) {
		if (SteadyClock::now() > until)
			return false;
		std::this_thread::sleep_for(1ms);
	}
	return true;
}

class FixedTicker : public Runtime::SchedulerTicker {
public:
	explicit FixedTicker(std::optional<std::chrono::microseconds> advance) : advance(advance) {}
	std::optional<std::chrono::microseconds> GetNextTimeAdvance(Scheduler*) override { return advance; }
	std::optional<std::chrono::microseconds> advance;
};

TEST_F(SchedulerFixture, StartAndStopRunTheTreeOncePerCall) {
	auto journal = std::make_shared<Journal>();
	auto early = RecordingComponent::Make(*app, journal, "E");
	scheduler->AddComponent(early);
	EXPECT_EQ(journal->Take(), (Entries{"init E"}));
	int started = 0;
	int mutations = 0;
	auto onStarted = scheduler->OnStarted().Add([&] { ++started; });
	auto onState = scheduler->OnStateMutation().Add([&] { ++mutations; });

	// Stopping a scheduler that never ran leaves even the initialised tree alone.
	scheduler->Stop();
	EXPECT_TRUE(journal->Take().empty());

	scheduler->Start();
	scheduler->Start();
	EXPECT_EQ(started, 1);
	EXPECT_TRUE(scheduler->IsRunning());
	EXPECT_TRUE(StateOf(*scheduler).running());
	auto late = RecordingComponent::Make(*app, journal, "L");
	scheduler->AddComponent(late);
	EXPECT_EQ(journal->Take(), (Entries{"start E", "init L", "start L"}));
	EXPECT_EQ(Thrown<std::runtime_error>([&] { scheduler->Realtime(false); }), "Cannot change realtime mode while running");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { scheduler->Ticker(nullptr); }), "Cannot change ticker while running");
	EXPECT_TRUE(scheduler->Realtime());

	mutations = 0;
	scheduler->TimeScale(2.5f);
	EXPECT_EQ(mutations, 1);
	EXPECT_FLOAT_EQ(StateOf(*scheduler).timescale(), 2.5f);

	scheduler->Stop();
	scheduler->Stop();
	EXPECT_FALSE(scheduler->IsRunning());
	EXPECT_FALSE(StateOf(*scheduler).running());
	EXPECT_EQ(journal->Take(), (Entries{"stop L", "stop E", "shutdown L", "shutdown E"}));

	scheduler->Realtime(false);
	scheduler->Start();
	EXPECT_EQ(started, 2);
	EXPECT_EQ(journal->Take(), (Entries{"init E", "init L", "start E", "start L"}));
}

TEST_F(SchedulerFixture, FailedStartLeavesTheSchedulerStopped) {
	auto journal = std::make_shared<Journal>();
	auto failing = RecordingComponent::Make(*app, journal, "F");
	failing->failing = {"start"};
	scheduler->AddComponent(failing);
	int started = 0;
	auto onStarted = scheduler->OnStarted().Add([&] { ++started; });
	EXPECT_EQ(Thrown<std::runtime_error>([&] { scheduler->Start(); }), "start F failed");
	EXPECT_FALSE(scheduler->IsRunning());
	EXPECT_FALSE(StateOf(*scheduler).running());
	EXPECT_FALSE(failing->Initialized());
	EXPECT_EQ(started, 0);
	EXPECT_THROW(scheduler->WaitFor(1ms), Stopped);

	failing->failing.clear();
	scheduler->Start();
	EXPECT_EQ(started, 1);
}

TEST_F(SchedulerFixture, CallbacksAreSharedPerIntervalAndNeedAnInitialisedScheduler) {
	auto main = scheduler->GetMainCallback();
	auto handle = main.Add([](Scheduler*) {});
	EXPECT_EQ(scheduler->GetMainCallback().Count(), 1u);
	EXPECT_EQ(scheduler->GetTimingCallback(1000us).Count(), 1u);
	EXPECT_EQ(scheduler->GetTimingCallback(2000us).Count(), 0u);

	auto bare = Scheduler::New();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { bare->GetMainCallback(); }), "Could not find a suitable dispatcher");
	EXPECT_THROW(bare->Start(), Core::ResolverObject::UninitializedException);
}

TEST(SchedulerStatistics, PassesAreTimedUnderTheDispatcherNames) {
	Core::ModuleCreator::ScopedRegistry noModules{{}};
	testsupport::LogCapture quiet;
	auto app = Core::Application::New();
	app->Initialize(false, "");
	auto statistics = app->GetStatistics();
	statistics->SetEnabled(true);
	auto scheduler = Scheduler::New();
	scheduler->Initialize(app.get(), "Scheduler");
	auto component = std::make_shared<RecordingComponent>(std::make_shared<Journal>(), "C");
	component->Initialize(app.get(), "Observer");
	scheduler->AddComponent(component);
	auto handle = scheduler->GetTimingCallback(1000us, component).Add([](Scheduler*) {});
	scheduler->Start();
	ASSERT_TRUE(Eventually([&] {
		auto timers = statistics->TimerStatsMap();
		return timers.count("Runtime.Main") && timers["Runtime.Main"]->Count() > 5 && timers.count("Runtime.Observer") &&
		       timers["Runtime.Observer"]->Count() > 5;
	}));
	scheduler->Stop();
	app->Free();
}

TEST_F(SchedulerFixture, WaitsOfAStoppedScheduler) {
	Core::Event event;
	EXPECT_THROW(scheduler->WaitFor(1ms), Stopped);
	EXPECT_THROW(scheduler->Wait(event), Stopped);
	EXPECT_THROW(scheduler->WaitUntil(scheduler->Now() + 1h), Stopped);
	// A timestamp already reached returns without looking at the scheduler.
	scheduler->WaitUntil(scheduler->Now());
	EXPECT_FALSE(scheduler->WaitUntil(scheduler->Now(), event));

	scheduler->Start();
	EXPECT_FALSE(scheduler->WaitFor(-1ms, event));
	EXPECT_FALSE(scheduler->WaitFor(0ns, event));
	event.Set();
	EXPECT_TRUE(scheduler->WaitFor(0ns, event));
	EXPECT_FALSE(scheduler->WaitFor(0ns, event)); // an auto-reset event was consumed
}

// Stepped time: a step is taken when every scheduler thread waits.
TEST_F(SchedulerFixture, SteppedTimeStepsExactlyAndAsFastAsItCan) {
	scheduler->Realtime(false);
	auto raises = CountMainRaises();
	int64_t steps = -1;
	std::chrono::nanoseconds time{};
	auto done = Run([&](Scheduler& s) {
		for (int i = 0; i < 100; ++i)
			s.WaitFor(10ms);
		steps = *raises;
		time = s.TimeSinceStart();
	});
	const auto begin = SteadyClock::now();
	scheduler->Start();
	done.get();
	const auto wall = SteadyClock::now() - begin;
	EXPECT_EQ(steps, 1000);
	EXPECT_EQ(time, 1s);
	EXPECT_LT(wall, 1s);
}

TEST_F(SchedulerFixture, SteppedThreadsRunInLockStep) {
	scheduler->Realtime(false);
	std::chrono::nanoseconds endA{}, endB{};
	auto a = Run([&](Scheduler& s) {
		for (int i = 0; i < 10; ++i)
			s.WaitFor(10ms);
		endA = s.TimeSinceStart();
	});
	auto b = Run([&](Scheduler& s) {
		for (int i = 0; i < 20; ++i)
			s.WaitFor(5ms);
		endB = s.TimeSinceStart();
	});
	scheduler->Start();
	a.get();
	b.get();
	EXPECT_EQ(endA, 100ms);
	EXPECT_EQ(endB, 100ms);
}

TEST(SteppedTime, StepSizeFollowsScaleAndTicker) {
	struct Case {
		float scale;
		std::shared_ptr<Runtime::SchedulerTicker> ticker;
		std::chrono::nanoseconds step;
	};
	const Case cases[] = {
	    {1.0f, nullptr, 1ms},
	    {2.0f, nullptr, 2ms},
	    {1.0f, std::make_shared<FixedTicker>(250us), 250us},
	    {2.0f, std::make_shared<FixedTicker>(250us), 500us},
	    {1.0f, std::make_shared<FixedTicker>(std::nullopt), 1ms},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.scale);
		auto app = TestApplication::New();
		auto scheduler = Scheduler::New();
		scheduler->Initialize(app.get(), "Scheduler");
		scheduler->Realtime(false);
		scheduler->TimeScale(c.scale);
		scheduler->Ticker(c.ticker);
		scheduler->Start();
		// Waiting 0 takes exactly one step; no scheduler thread runs, so it is taken at once.
		for (int i = 0; i < 3; ++i) {
			const auto before = scheduler->TimeSinceStart();
			scheduler->WaitFor(0ns);
			EXPECT_EQ(scheduler->TimeSinceStart() - before, c.step);
		}
		scheduler->Stop();
	}
}

// A component asking for 250 microseconds while the scheduler starts lowers the step, and its
// dispatcher (which has no thread in stepped time) is raised on every step.
TEST_F(SchedulerFixture, SteppedTimeFollowsTheSmallestInterval) {
	scheduler->Realtime(false);
	auto journal = std::make_shared<Journal>();
	auto component = RecordingComponent::Make(*app, journal, "C");
	std::atomic<int> componentRaises{0};
	Core::CallbackHandle handle;
	component->onStart = [&] {
		handle = scheduler->GetTimingCallback(250us, component).Add([&](Scheduler*) { ++componentRaises; });
	};
	scheduler->AddComponent(component);
	auto mainRaises = CountMainRaises();
	int raisedComponent = 0;
	int64_t raisedMain = 0;
	auto done = Run([&](Scheduler& s) {
		s.WaitFor(10ms);
		raisedComponent = componentRaises;
		raisedMain = *mainRaises;
	});
	scheduler->Start();
	done.get();
	EXPECT_EQ(raisedComponent, 40);
	EXPECT_EQ(raisedMain, 10);
}

// Without scheduler threads every waiter steps time itself; the raises never overlap.
TEST_F(SchedulerFixture, ConcurrentStepsDoNotRaiseTwice) {
	scheduler->Realtime(false);
	std::atomic<int> inside{0};
	std::atomic<bool> overlapped{false};
	std::atomic<int64_t> raises{0};
	auto handle = scheduler->GetMainCallback().Add([&](Scheduler*) {
		if (inside.fetch_add(1) != 0)
			overlapped = true;
		++raises;
		std::this_thread::yield();
		inside.fetch_sub(1);
	});
	scheduler->Start();
	std::vector<std::thread> waiters;
	for (int i = 0; i < 4; ++i)
		waiters.emplace_back([&] {
			for (int j = 0; j < 300; ++j)
				scheduler->WaitFor(1ms);
		});
	for (auto& t : waiters)
		t.join();
	EXPECT_FALSE(overlapped.load());
	EXPECT_GT(raises.load(), 0);
	EXPECT_LE(raises.load(), scheduler->TimeSinceStart() / 1ms);
}

// Stop called from every kind of place returns promptly, ends every wait with the stop exception
// and takes the whole run down.
TEST(SchedulerStop, EndsEveryWaitFromAnyThread) {
	enum class Origin { OtherThread, MainCallback, ThreadFunction, PumpedCallback, ComponentThread };
	const std::map<Origin, const char*> names{{Origin::OtherThread, "other thread"},
	                                          {Origin::MainCallback, "main callback"},
	                                          {Origin::ThreadFunction, "thread function"},
	                                          {Origin::PumpedCallback, "pumped component callback"},
	                                          {Origin::ComponentThread, "component thread"}};
	for (bool realtime : {true, false}) {
		for (const auto& [origin, name] : names) {
			if (origin == Origin::ComponentThread && !realtime)
				continue; // stepped time has no dispatcher threads
			SCOPED_TRACE(std::string(name) + (realtime ? ", real time" : ", stepped time"));
			auto app = TestApplication::New();
			auto scheduler = Scheduler::New();
			scheduler->Initialize(app.get(), "Scheduler");
			scheduler->Realtime(realtime);
			auto journal = std::make_shared<Journal>();
			auto component = RecordingComponent::Make(*app, journal, "C");
			scheduler->AddComponent(component);

			std::atomic<int64_t> stopNanos{-1};
			std::atomic<bool> stopAsked{false};
			std::string threadName;
			auto stopHere = [&](Scheduler* s) {
				if (stopAsked.exchange(true))
					return;
				threadName = CurrentThreadName();
				const auto begin = SteadyClock::now();
				s->Stop();
				stopNanos = (SteadyClock::now() - begin).count();
			};
			std::vector<Core::CallbackHandle> handles;
			if (origin == Origin::MainCallback)
				handles.push_back(scheduler->GetMainCallback().Add([&](Scheduler* s) {
					if (s->TimeSinceStart() > 20ms)
						stopHere(s);
				}));
			if (origin == Origin::ComponentThread)
				handles.push_back(scheduler->GetTimingCallback(2000us, component).Add([&](Scheduler* s) {
					if (s->TimeSinceStart() > 20ms)
						stopHere(s);
				}));

			Core::Event never;
			std::vector<std::future<void>> waits;
			auto queue = [&](std::function<void(Scheduler&)> body) {
				auto done = std::make_shared<std::promise<void>>();
				waits.push_back(done->get_future());
				scheduler->QueueThreadFunction([done, body](Scheduler* s) {
					try {
						body(*s);
						done->set_value();
					} catch (...) {
						done->set_exception(std::current_exception());
					}
				});
			};
			queue([&](Scheduler& s) { s.Wait(never); });
			queue([](Scheduler& s) { s.WaitFor(1000h); });
			queue([](Scheduler& s) { s.WaitUntil(s.Now() + 1000h); });
			if (origin == Origin::ThreadFunction) {
				auto done = std::make_shared<std::promise<void>>();
				auto future = done->get_future();
				scheduler->QueueThreadFunction([&, done](Scheduler* s) {
					s->WaitFor(20ms);
					stopHere(s);
					done->set_value();
				});
				waits.push_back(std::async(std::launch::async, [f = std::move(future)]() mutable {
					f.get();
					throw Stopped{};
				}));
			}
			scheduler->Start();
			waits.push_back(std::async(std::launch::async, [&] { scheduler->WaitFor(1000h, never); }));
			if (origin == Origin::PumpedCallback)
				handles.push_back(scheduler->GetTimingCallback(2000us, component).Add([&](Scheduler* s) {
					if (s->TimeSinceStart() > 20ms)
						stopHere(s);
				}));
			if (origin == Origin::OtherThread) {
				std::this_thread::sleep_for(20ms);
				stopHere(scheduler.get());
			}

			for (auto& wait : waits) {
				ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
				EXPECT_THROW(wait.get(), Stopped);
			}
			ASSERT_TRUE(Eventually([&] { return stopNanos.load() >= 0; }));
			EXPECT_LT(stopNanos.load(), std::chrono::nanoseconds(100ms).count());
			ASSERT_TRUE(Eventually([&] { return !component->Initialized(); }));
			EXPECT_FALSE(scheduler->IsRunning());
			if (origin == Origin::ComponentThread) {
				EXPECT_EQ(threadName, "Runtime.C");
			} else if (origin == Origin::MainCallback && realtime) {
				EXPECT_EQ(threadName, "Runtime.Main");
			}
			// The run can start again.
			scheduler->Start();
			scheduler->Stop();
		}
	}
}

TEST_F(SchedulerFixture, StopDetachesAThreadFunctionThatDoesNotEnd) {
	testsupport::LogCapture log;
	std::atomic<bool> release{false};
	auto stubborn = Run([&](Scheduler&) {
		while (!release)
			std::this_thread::sleep_for(1ms);
	});
	auto polite = Run([](Scheduler& s) {
		while (s.IsRunning())
			std::this_thread::sleep_for(1ms);
	});
	scheduler->Start();
	std::this_thread::sleep_for(10ms);
	const auto begin = SteadyClock::now();
	scheduler->Stop();
	const auto took = SteadyClock::now() - begin;
	EXPECT_GE(took, 900ms);
	EXPECT_LT(took, 3s) << Seconds(took);
	EXPECT_EQ(polite.wait_for(0s), std::future_status::ready);
	auto warnings = log.Tagged("Scheduler");
	ASSERT_EQ(warnings.size(), 1u);
	EXPECT_EQ(warnings[0].level, Core::Logger::Level::Warning);
	EXPECT_NE(warnings[0].message.find("did not end within 1000 ms of the stop; detaching it"), std::string::npos);
	release = true;
	stubborn.get();
}

TEST_F(SchedulerFixture, QueuedFunctionsRunAtStartUnlessCancelled) {
	testsupport::LogCapture log;
	std::atomic<int> ran{0};
	auto first = scheduler->QueueThreadFunction([&](Scheduler*) { ran += 1; });
	auto second = scheduler->QueueThreadFunction([&](Scheduler*) { ran += 10; });
	EXPECT_EQ(first, std::make_pair(uint64_t{0}, true));
	EXPECT_EQ(second, std::make_pair(uint64_t{1}, true));
	EXPECT_TRUE(scheduler->CancelQueuedThreadFunction(1));
	EXPECT_FALSE(scheduler->CancelQueuedThreadFunction(1));
	scheduler->NewThread([](Scheduler*) { throw std::runtime_error("boom"); });
	scheduler->NewThread([](Scheduler* s) { s->WaitFor(1000h); });
	scheduler->QueueThreadFunction([](Scheduler*) { throw std::runtime_error("bang"); });
	scheduler->Start();
	EXPECT_EQ(scheduler->QueueThreadFunction([&](Scheduler*) { ran += 100; }), std::make_pair(uint64_t{0}, false));
	ASSERT_TRUE(Eventually([&] { return ran == 101 && log.Lines().size() >= 2; }));
	scheduler->Stop();
	auto ends = [](const std::string& text, const std::string& end) {
		return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
	};
	auto python = log.Tagged("TextAPI");
	ASSERT_EQ(python.size(), 1u);
	EXPECT_EQ(python[0].message.rfind("Python thread ", 0), 0u);
	EXPECT_TRUE(ends(python[0].message, " failed with exception: boom")) << python[0].message;
	auto native = log.Tagged("Scheduler");
	ASSERT_EQ(native.size(), 1u);
	EXPECT_EQ(native[0].level, Core::Logger::Level::Error);
	EXPECT_TRUE(ends(native[0].message, " failed: bang")) << native[0].message;
}

// Handlers may ask for callbacks while they are raised; a callback handed out for a component
// stays usable after its dispatcher is gone.
TEST_F(SchedulerFixture, CallbacksMayAskForCallbacksWhileRaised) {
	auto journal = std::make_shared<Journal>();
	auto component = RecordingComponent::Make(*app, journal, "C");
	scheduler->AddComponent(component);
	std::mutex mutex;
	std::vector<Core::CallbackHandle> added;
	std::optional<Scheduler::TimingCallback> componentCallback;
	std::atomic<int> timingRaises{0}, componentRaises{0};
	std::atomic<bool> asked{false};
	auto main = scheduler->GetMainCallback().Add([&](Scheduler* s) {
		if (asked.exchange(true))
			return;
		auto timing = s->GetTimingCallback(2000us);
		auto forComponent = s->GetTimingCallback(500us, component);
		std::lock_guard lock(mutex);
		added.push_back(timing.Add([&](Scheduler*) { ++timingRaises; }));
		added.push_back(forComponent.Add([&](Scheduler*) { ++componentRaises; }));
		componentCallback = forComponent;
	});
	scheduler->Start();
	ASSERT_TRUE(Eventually([&] { return timingRaises > 2 && componentRaises > 2; }));
	scheduler->Stop();
	std::lock_guard lock(mutex);
	auto handle = componentCallback->Add([&](Scheduler*) { ++componentRaises; });
	const int before = componentRaises;
	(*componentCallback)(scheduler.get());
	EXPECT_EQ(componentRaises, before + 2);
}

// Removing a component ends its dispatcher's thread at once, however long its interval.
// A component's dispatcher rests while nobody listens to its callbacks and is raised again as
// soon as a handler is added, in both time modes, however often that happens.
TEST_F(SchedulerFixture, AComponentsCallbackAddedLaterIsRaised) {
	for (bool realtime : {false, true}) {
		SCOPED_TRACE(realtime ? "real time" : "stepped time");
		scheduler->Realtime(realtime);
		auto journal = std::make_shared<Journal>();
		auto component = RecordingComponent::Make(*app, journal, "C");
		scheduler->AddComponent(component);
		// Stepped time moves while a scheduler thread waits.
		std::atomic<bool> driving{true};
		auto driver = Run([&](Scheduler& s) {
			while (driving.load())
				s.WaitFor(100us);
		});
		scheduler->Start();
		auto callback = scheduler->GetTimingCallback(100us, component);
		std::this_thread::sleep_for(5ms);
		for (int round = 0; round < 20; ++round) {
			std::atomic<int> raises{0};
			auto handle = callback.Add([&](Scheduler*) { ++raises; });
			ASSERT_TRUE(Eventually([&] { return raises.load() >= 3; })) << "round " << round;
			handle.reset();
			// Let a pass or two prune the handler so the dispatcher rests before the next round.
			std::this_thread::sleep_for(1ms);
		}
		driving.store(false);
		driver.get();
		scheduler->Stop();
		scheduler->RemoveComponent(component);
	}
}

TEST_F(SchedulerFixture, RemovingAComponentEndsItsDispatcherPromptly) {
	auto journal = std::make_shared<Journal>();
	auto component = RecordingComponent::Make(*app, journal, "C");
	scheduler->AddComponent(component);
	auto callback = scheduler->GetTimingCallback(10s, component);
	scheduler->Start();
	std::this_thread::sleep_for(10ms);
	const auto begin = SteadyClock::now();
	scheduler->RemoveComponent(component);
	EXPECT_LT(SteadyClock::now() - begin, 100ms);
	EXPECT_EQ(journal->Take(), (Entries{"init C", "start C", "stop C", "shutdown C"}));
	// A new callback for the component comes from a new, empty dispatcher.
	auto handle = callback.Add([](Scheduler*) {});
	EXPECT_EQ(scheduler->GetTimingCallback(10s, component).Count(), 0u);
}

// The last reference may go from inside a callback or with the scheduler running; its threads
// end and its tree is shut down.
TEST(SchedulerLifetime, DestroyedWhileRunning) {
	for (bool realtime : {true, false}) {
		for (bool fromCallback : {false, true}) {
			SCOPED_TRACE(std::string(realtime ? "real time" : "stepped time") + (fromCallback ? ", from a callback" : ""));
			auto app = TestApplication::New();
			auto journal = std::make_shared<Journal>();
			std::future<void> waiter;
			std::shared_ptr<Scheduler> scheduler = Scheduler::New();
			scheduler->Initialize(app.get(), "Scheduler");
			scheduler->Realtime(realtime);
			scheduler->AddComponent(RecordingComponent::Make(*app, journal, "C"));
			auto done = std::make_shared<std::promise<void>>();
			waiter = done->get_future();
			scheduler->QueueThreadFunction([done](Scheduler* s) {
				try {
					s->WaitFor(1000h);
				} catch (...) {
					done->set_exception(std::current_exception());
				}
			});
			std::atomic<bool> released{false};
			Core::CallbackHandle handle;
			if (fromCallback)
				handle = scheduler->GetMainCallback().Add([&](Scheduler* s) {
					if (s->TimeSinceStart() > 5ms && !released.exchange(true))
						scheduler.reset();
				});
			scheduler->Start();
			if (!fromCallback)
				scheduler.reset();
			ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
			EXPECT_THROW(waiter.get(), Stopped);
			ASSERT_TRUE(Eventually([&] {
				auto entries = journal->Take();
				return std::find(entries.begin(), entries.end(), "shutdown C") != entries.end();
			}));
		}
	}
}

} // namespace
