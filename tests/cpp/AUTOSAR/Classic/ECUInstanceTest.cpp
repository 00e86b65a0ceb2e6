#include "AUTOSAR/Classic/ECUInstanceImpl.h"
#include "Runtime/SchedulerSupport.h"
#include "Runtime/RuntimeTestSupport.h"
#include "StandIns.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace AUTOSAR::Classic;
using namespace std::chrono_literals;
using TestSupport::Names;
using TestSupport::StandIn;
using TestSupport::Thrown;
using Message = ECUConfiguration::Message;

namespace {

class ECUInstanceFixture : public TestSupport::SchedulerFixture {
protected:
	void SetUp() override {
		SchedulerFixture::SetUp();
		scheduler->Realtime(false);
		factories = TestSupport::StandInFactories();
		counters = TestSupport::counters;
	}
	void Create(const Message& message = {}) {
		config = ECUConfiguration::New(message);
		instance = ECUInstance::New(config, scope, factories);
		instance->Initialize(app.get(), "ECU Instance");
	}
	// Changes the configuration the way every writer does.
	template <typename F>
	void Change(F&& change) {
		auto lock = config->LockConfigurationWrite();
		change(config->MutableConfiguration());
	}
	OsLinkScope& Os() { return scope->Ensure<OsLinkScope>(); }

	BSWFactories::Table factories;
	std::shared_ptr<TestSupport::Counters> counters;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<ECUInstance> instance;
};

Message ComConfig(double rx, double tx, double gw) {
	Message message;
	auto* timeBase = message.mutable_com()->mutable_comconfig()->mutable_comtimebase();
	timeBase->set_comrxtimebase(rx);
	timeBase->set_comtxtimebase(tx);
	timeBase->set_comgwtimebase(gw);
	return message;
}

} // namespace

TEST_F(ECUInstanceFixture, BuildCreatesModulesInListOrder) {
	Create();
	instance->Build();
	EXPECT_EQ(Names(instance->GetBSWs()), std::vector<std::string>{"Det"});
	instance->Build();
	EXPECT_EQ(Names(instance->GetBSWs()), std::vector<std::string>{"Det"});

	Change([](Message& m) {
		m.mutable_pdur();
		m.mutable_com();
		m.add_can();
		m.add_can();
		m.add_eth();
	});
	instance->Build();
	EXPECT_EQ(Names(instance->GetBSWs()), (std::vector<std::string>{"Det", "Com", "PduR", "Eth0", "Can0", "Can1"}));
	EXPECT_EQ(counters->Get("Com.PreCompile"), 1);

	Change([](Message& m) { m.add_can(); });
	instance->Build();
	EXPECT_EQ(Names(instance->GetBSWs()),
	          (std::vector<std::string>{"Det", "Com", "PduR", "Eth0", "Can0", "Can1", "Can2"}));
	for (auto pass : {"PreCompile", "Link", "PostBuild"})
		EXPECT_EQ(counters->Get(std::string("Com.") + pass), 2) << pass;
	EXPECT_EQ(counters->Get("Can.PreCompile"), 2 + 3);

	// A list shorter than its drivers fails naming the module.
	Change([](Message& m) { m.mutable_can()->RemoveLast(); });
	EXPECT_EQ(Thrown<std::runtime_error>([&] { instance->Build(); }),
	          "The ECU configuration holds 2 Can element(s), fewer than the 3 Can modules already built");
}

TEST_F(ECUInstanceFixture, DriverLimit) {
	Message message;
	for (int i = 0; i < 256; ++i)
		message.add_can();
	Create(message);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { instance->Build(); }), "Too many Can modules!");
	EXPECT_EQ(Names(instance->GetBSWs()), std::vector<std::string>{"Det"});
	Change([](Message& m) { m.mutable_can()->RemoveLast(); });
	instance->Build();
	EXPECT_EQ(instance->GetBSWs().size(), 256u);
}

TEST_F(ECUInstanceFixture, RejectsAConfigurationOfTheBaseClass) {
	auto base = std::make_shared<ECUConfiguration>();
	EXPECT_THROW(ECUInstance::New(base, scope), std::invalid_argument);
}

TEST_F(ECUInstanceFixture, AddedModulesJoinEveryPass) {
	Create(ComConfig(0, 0, 0));
	auto canTp = std::make_shared<StandIn>("CanTp", 0, config, counters);
	instance->AddCddBSW(canTp);
	EXPECT_EQ(Names(instance->GetBSWs()), (std::vector<std::string>{"Det", "Com", "CanTp"}));
	instance->Build();
	EXPECT_EQ(counters->Get("CanTp.PreCompile"), 2);
	EXPECT_EQ(counters->Get("CanTp.PostBuild"), 2);

	EXPECT_THROW(instance->AddCddBSW(nullptr), std::invalid_argument);

	scheduler->AddComponent(instance);
	scheduler->Start();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { instance->AddCddBSW(canTp); }), "Cannot add Cdd to running ECUInstance");
	EXPECT_EQ(instance->GetBSWs().size(), 3u);
}

TEST_F(ECUInstanceFixture, MainFunctionsRunAtTheirPeriodsUntilStop) {
	Create(ComConfig(0.005, 0.010, 0));
	scheduler->AddComponent(instance);
	int rx = 0, tx = 0, gw = 0, total = 0, totalAfterStop = 0;
	auto done = Run([&](Runtime::Scheduler& s) {
		s.WaitFor(100ms);
		rx = counters->Get("Com.MainFunctionRx");
		tx = counters->Get("Com.MainFunctionTx");
		gw = counters->Get("Com.MainFunctionRouteSignals");
		instance->StopComponent();
		total = rx + tx + gw;
		s.WaitFor(50ms);
		totalAfterStop = counters->Get("Com.MainFunctionRx") + counters->Get("Com.MainFunctionTx") +
		                 counters->Get("Com.MainFunctionRouteSignals");
	});
	scheduler->Start();
	done.get();
	EXPECT_NEAR(rx, 20, 1);
	EXPECT_NEAR(tx, 10, 1);
	EXPECT_NEAR(gw, 100, 1);
	EXPECT_EQ(totalAfterStop, total);
	EXPECT_EQ(counters->Get("Com.Init"), 1);
}

TEST_F(ECUInstanceFixture, SuppressedUpdatesWaitForUnsuppress) {
	Create(ComConfig(0, 0, 0));
	scheduler->AddComponent(instance);
	scheduler->Start();
	EXPECT_EQ(counters->Get("Com.PreCompile"), 1);
	EXPECT_EQ(counters->Get("Com.Init"), 1);
	instance->SuppressConfigurationUpdates();
	Change([](Message& m) { m.mutable_com()->mutable_comgeneral()->set_comcancellationsupport(true); });
	Change([](Message& m) { m.mutable_com()->mutable_comgeneral()->set_comcancellationsupport(false); });
	EXPECT_EQ(counters->Get("Com.PreCompile"), 1);
	instance->UnsuppressConfigurationUpdates();
	EXPECT_EQ(counters->Get("Com.PreCompile"), 2);
	EXPECT_EQ(counters->Get("Com.Init"), 2);
	// Running and not suppressed: every change refreshes once.
	Change([](Message& m) { m.mutable_com()->mutable_comgeneral()->set_comcancellationsupport(true); });
	EXPECT_EQ(counters->Get("Com.PreCompile"), 3);
}

TEST_F(ECUInstanceFixture, ChangeInsideAModuleCallRefreshesOnceAfterIt) {
	Create(ComConfig(0, 0, 0));
	scheduler->AddComponent(instance);
	scheduler->Start();
	{
		LinkScope::Guard outer(*scope);
		LinkScope::Guard inner(*scope);
		Change([](Message& m) { m.mutable_com()->mutable_comgeneral()->set_comcancellationsupport(true); });
		Change([](Message& m) { m.mutable_com()->mutable_comgeneral()->set_comcancellationsupport(false); });
		EXPECT_EQ(counters->Get("Com.PreCompile"), 1);
	}
	EXPECT_EQ(counters->Get("Com.PreCompile"), 2);
}

TEST_F(ECUInstanceFixture, FailingInitIsLoggedAndTheOthersStart) {
	testsupport::LogCapture log;
	auto message = ComConfig(0, 0, 0);
	message.add_can();
	message.mutable_com()->mutable_comconfig()->add_comipdugroup()->set_comipdugrouphandleid(4);
	message.mutable_com()->mutable_comconfig()->add_comipdugroup()->set_comipdugrouphandleid(7);
	Create(message);
	StandIn::failingInit = true;
	scheduler->AddComponent(instance);
	scheduler->Start();
	StandIn::failingInit = false;
	EXPECT_EQ(log.Tagged("AUTOSAR ECUInstance"),
	          (std::vector<testsupport::LogCapture::Line>{
	              {Core::Logger::Level::Error, "AUTOSAR ECUInstance", "Init of Can instance 0 failed: driver refused"}}));
	EXPECT_EQ(counters->Calls(),
	          (std::vector<std::string>{"Com.Init", "Com.IpduGroupStart 4 1", "Com.IpduGroupStart 7 1"}));
	auto done = Run([&](Runtime::Scheduler& s) { s.WaitFor(10ms); });
	done.get();
	EXPECT_GE(counters->Get("Com.MainFunctionRx"), 9);
}

TEST(ECUInstancePeriods, IntervalFromSeconds) {
	struct Case {
		double seconds;
		int64_t micros;
	};
	for (auto c : {Case{0.000249, 249}, Case{0.0000015, 1}, Case{1.001, 1001000}, Case{0.001, 1000}, Case{0, 0}})
		EXPECT_EQ(ECUInstanceImpl::PeriodToInterval(c.seconds, "Field").count(), c.micros) << c.seconds;
	for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
		auto text = Thrown<std::runtime_error>([&] { ECUInstanceImpl::PeriodToInterval(bad, "Com.X"); });
		EXPECT_NE(text.find("s in Com.X: a period must be a finite, non-negative number of seconds"), std::string::npos)
		    << text;
	}
}

TEST_F(ECUInstanceFixture, OsCounterServices) {
	Create();
	auto& os = Os();
	EXPECT_EQ(os.OS_TICKS2US_TimeSinceBootCounter(1500000), 1500);
	EXPECT_EQ(os.OS_TICKS2MS_TimeSinceBootCounter(1500000), 1);
	EXPECT_EQ(os.OS_TICKS2SEC_TimeSinceBootCounter(1500000), 0);
	EXPECT_EQ(os.OS_TICKS2NS_TimeSinceBootCounter(1500000), 1500000);
	TickType value, elapsed;
	EXPECT_EQ(os.GetCounterValue(os.TimeSinceBootCounter + 1, &value), E_OS_ID);

	scheduler->AddComponent(instance);
	StatusType first = 1, second = 1;
	uint64_t between = 0, last = 0;
	auto done = Run([&](Runtime::Scheduler& s) {
		first = os.GetElapsedValue(os.TimeSinceBootCounter, &value, &elapsed);
		const auto start = value.Tick;
		s.WaitFor(2ms);
		second = os.GetElapsedValue(os.TimeSinceBootCounter, &value, &elapsed);
		between = elapsed.Tick;
		last = value.Tick - start;
	});
	scheduler->Start();
	done.get();
	EXPECT_EQ(first, E_OK);
	EXPECT_EQ(second, E_OK);
	EXPECT_EQ(between, 2000000u);
	EXPECT_EQ(last, 2000000u);
}

TEST_F(ECUInstanceFixture, OsServicesFailOnceTheInstanceIsGone) {
	Create();
	instance.reset();
	TickType value;
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Os().GetCounterValue(0, &value); }), "ECUInstance is gone");
}

// Configuration changes while main functions tick on the dispatcher threads.
TEST_F(ECUInstanceFixture, ConfigurationChangesWhileMainFunctionsRun) {
	Create(ComConfig(0.001, 0.002, 0));
	scheduler->AddComponent(instance);
	const long iterations = TestSupport::StressIterations(50);
	std::atomic<bool> stop{false};
	auto ticking = Run([&](Runtime::Scheduler& s) {
		while (!stop.load())
			s.WaitFor(1ms);
	});
	scheduler->Start();
	// Waits (generously) until the main functions have ticked past the count given.
	auto tickedPast = [&](int count) {
		const auto deadline = TestSupport::SteadyClock::now() + 30s;
		while (counters->Get("Com.MainFunctionRx") <= count && TestSupport::SteadyClock::now() < deadline)
			std::this_thread::yield();
		return counters->Get("Com.MainFunctionRx") > count;
	};
	bool tickedBefore = false, tickedAfter = false;
	std::thread writer([&] {
		tickedBefore = tickedPast(0);
		for (long i = 0; i < iterations; ++i)
			Change([i](Message& m) { m.mutable_com()->mutable_comgeneral()->set_comsupportedipdugroups(i); });
		tickedAfter = tickedPast(counters->Get("Com.MainFunctionRx"));
		stop = true;
	});
	writer.join();
	ticking.get();
	EXPECT_EQ(counters->Get("Com.PreCompile"), iterations + 1);
	EXPECT_TRUE(tickedBefore);
	EXPECT_TRUE(tickedAfter);
}

TEST_F(ECUInstanceFixture, FlexRayClustersAndCanDriverRows) {
	testsupport::LogCapture log;
	Message message;
	for (int index : {0, 1}) {
		auto* cluster = message.mutable_frif()->mutable_frifconfig()->add_frifcluster();
		cluster->set_frifclstidx(index);
		cluster->set_frifmainfunctionperiod(0.002);
	}
	auto* general = message.add_can()->mutable_cangeneral();
	general->set_canmainfunctionbusoffperiod(0.001);
	general->add_canmainfunctionrwperiods()->set_canmainfunctionperiod(0.004);
	general->add_canmainfunctionrwperiods()->set_canmainfunctionperiod(0.001);
	factories = {}; // the tables are filled here, not by modules
	Create(message);
	auto& frIf = scope->Ensure<FrIfLinkScope>();
	std::vector<std::string> setStates;
	frIf.SetState = [&](uint32_t cluster, FrIf_StateTransitionType transition) -> uint8_t {
		setStates.push_back(std::to_string(cluster) + ":" + std::to_string(static_cast<int>(transition)));
		return 0;
	};
	frIf.MainFunction = [&](std::string_view reference) { counters->Add(std::string(reference)); };
	auto& can = scope->CanInstance(0);
	can.MainFunction_BusOff = [&] { counters->Add("BusOff"); };
	can.MainFunction_Read = [&] { counters->Add("Read"); };
	scheduler->AddComponent(instance);
	auto done = Run([&](Runtime::Scheduler& s) { s.WaitFor(20ms); });
	scheduler->Start();
	done.get();
	EXPECT_EQ(setStates, (std::vector<std::string>{"0:1", "1:1"}));
	EXPECT_NEAR(counters->Get("#/FrIf/FrIfConfig/FrIfCluster/0"), 10, 1);
	EXPECT_NEAR(counters->Get("#/FrIf/FrIfConfig/FrIfCluster/1"), 10, 1);
	EXPECT_NEAR(counters->Get("BusOff"), 20, 1);
	EXPECT_NEAR(counters->Get("Read"), 5, 1);
	// Modules the program lacks are named once per build, and the build goes on without them.
	const auto warnings = log.Tagged("AUTOSAR ECUInstance");
	ASSERT_EQ(warnings.size(), 2u);
	EXPECT_EQ(warnings[0].message, "The ECU configuration holds a FrIf module, which this program does not contain");
	EXPECT_EQ(warnings[1].message, "The ECU configuration holds 1 Can module(s), which this program does not contain");
}

TEST_F(ECUInstanceFixture, FailedStartLeavesChangesAlone) {
	Create();
	Change([](Message& m) { m.mutable_can()->Add(); });
	instance->Build();
	Change([](Message& m) { m.mutable_can()->RemoveLast(); });
	EXPECT_THROW(instance->StartComponent(scheduler.get(), nullptr), std::runtime_error);
	const int before = counters->Get("Can.PreCompile");
	Change([](Message& m) { m.mutable_com(); });
	EXPECT_EQ(counters->Get("Can.PreCompile"), before);
	EXPECT_EQ(Names(instance->GetBSWs()), (std::vector<std::string>{"Det", "Can0"}));
}

TEST_F(ECUInstanceFixture, AModuleMayAskForTheModulesWhileBuilt) {
	struct Asking : StandIn {
		using StandIn::StandIn;
		void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override {
			StandIn::PreCompile(linkScope);
			if (auto ecu = owner.lock())
				seen = ecu->GetBSWs().size();
		}
		std::weak_ptr<ECUInstance> owner;
		std::size_t seen = 0;
	};
	Create();
	auto asking = std::make_shared<Asking>("CanTp", 0, config, counters);
	asking->owner = instance;
	instance->AddCddBSW(asking);
	EXPECT_EQ(asking->seen, 2u);
}
