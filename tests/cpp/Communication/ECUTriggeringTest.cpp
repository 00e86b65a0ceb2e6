// The ECU's triggering update: which (connector, port, triggering) triples it applies to the
// stack and when, inline and as a scheduled task, and how it survives failing hooks and
// changes made while it runs.

#include "ECUTriggeringSupport.h"
#include "StackSupport.h"

#include "Communication/PDU.h"
#include "Communication/PDUTriggering.h"
#include "Core/ScheduledTask.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace ECUTriggeringTest;
using Communication::ECU;

class ECUTriggering : public ::testing::Test {
protected:
	std::shared_ptr<TestECU> NewECU(Config::ECUMode mode = Config::Active, const std::string& id = "E") {
		return TestECU::New(app.get(), id, mode);
	}
	// A connector of a new controller on the channel (none: a dangling connector), linked into
	// the ECU's Connectors.
	std::shared_ptr<TestSupport::TestConnector> Connect(ECU& ecu, const std::shared_ptr<Communication::Channel>& channel,
	                                                    const std::string& id = "C") {
		auto controller = TestSupport::TestController::New();
		controller->Initialize(app.get(), id + "Ctl");
		controllers.push_back(controller);
		auto connector = TestSupport::TestConnector::New(controller);
		connector->Initialize(app.get(), id);
		if (channel)
			connector->AttachToChannel(channel, false);
		ecu.Connectors()->Add(connector);
		return connector;
	}
	std::shared_ptr<TriggeringChannel> NewChannel(const std::string& id = "CAN1") {
		auto channel = std::make_shared<TriggeringChannel>();
		channel->Initialize(app.get(), id);
		return channel;
	}
	// n triggerings on the channel, each listing one new port that the connector lists too.
	std::vector<std::shared_ptr<RecordingTriggering>> Triggerings(TriggeringChannel& channel,
	                                                              Communication::Connector& connector, int n,
	                                                              const std::string& prefix = "T") {
		std::vector<std::shared_ptr<RecordingTriggering>> out;
		for (int i = 0; i < n; ++i) {
			auto t = RecordingTriggering::New(app.get(), prefix + std::to_string(i), journal);
			auto port = NewPort(app.get(), prefix + "Port" + std::to_string(i));
			t->AddPort(port, false);
			connector.AddPort(port, false);
			channel.Add(t);
			out.push_back(t);
		}
		return out;
	}
	std::vector<std::string> Messages(const testsupport::LogCapture& log, Level level) {
		std::vector<std::string> out;
		for (const auto& line : log.Tagged("ECU"))
			if (line.level == level)
				out.push_back(line.message);
		return out;
	}

	std::shared_ptr<TaskApplication> app = TaskApplication::New();
	std::shared_ptr<HookJournal> journal = std::make_shared<HookJournal>();
	std::vector<std::shared_ptr<TestSupport::TestController>> controllers;
	// An Active ECU "E" whose stack holds a probe processor, with one connector on a channel.
	std::shared_ptr<TestECU> ecu = NewECU();
	std::shared_ptr<StackTest::JournalProcessor> probe = [this] {
		auto p = StackTest::JournalProcessor::New("Probe");
		ecu->Stack()->AddPointProcessor(p);
		return p;
	}();
	std::shared_ptr<TriggeringChannel> channel = NewChannel();
	std::shared_ptr<TestSupport::TestConnector> connector = Connect(*ecu, channel);
};

TEST_F(ECUTriggering, AnECUWithoutStackDoesNothing) {
	Triggerings(*channel, *connector, 2);
	Connect(*ecu, nullptr, "Loose");
	ecu->SetMode(Config::Disabled);
	testsupport::LogCapture log;
	ecu->UpdateTriggerings();
	EXPECT_TRUE(journal->Calls().empty());
	EXPECT_TRUE(log.Tagged("ECU").empty());
}

TEST_F(ECUTriggering, TriplesAreAddedOnceAndRemovedWhenThePortGoes) {
	auto t = Triggerings(*channel, *connector, 1).front();
	auto port = connector->GetPorts().front();
	// A triggering of the channel that lists none of the connector's ports is left alone.
	auto other = RecordingTriggering::New(app.get(), "Other", journal);
	other->AddPort(NewPort(app.get(), "Elsewhere"), false);
	channel->Add(other);

	testsupport::LogCapture log;
	ecu->UpdateTriggerings();
	EXPECT_EQ(journal->Calls(), (std::vector<HookJournal::Call>{{'+', t.get(), port.get(), connector.get()}}));
	EXPECT_EQ(t->lastStack, ecu->Stack());
	EXPECT_EQ(log.Tagged("ECU"), (std::vector<Line>{{Level::Debug, "ECU", "E adds IN triggering for T0"}}));
	EXPECT_EQ(probe->suppressions.load(), 1);
	EXPECT_EQ(probe->unsuppressions.load(), 1);

	log.Clear();
	ecu->UpdateTriggerings();
	EXPECT_EQ(journal->Calls().size(), 1u);
	EXPECT_TRUE(log.Tagged("ECU").empty());

	t->RemovePort(port);
	ecu->UpdateTriggerings();
	EXPECT_EQ(journal->Calls().back(), (HookJournal::Call{'-', t.get(), port.get(), connector.get()}));
	EXPECT_EQ(log.Tagged("ECU"), (std::vector<Line>{{Level::Debug, "ECU", "E removes IN triggering for T0"}}));
	EXPECT_EQ(probe->unsuppressions.load(), 3);
}

TEST_F(ECUTriggering, PortsAreMatchedInTheConnectorsOrderWithTheirDirection) {
	auto out = NewPort(app.get(), "Out", Config::DIRECTION_OUT);
	auto in = NewPort(app.get(), "In");
	connector->AddPort(out, false);
	connector->AddPort(in, false);
	auto t = RecordingTriggering::New(app.get(), "T", journal);
	t->AddPort(in, false);
	t->AddPort(out, false);
	channel->Add(t);
	testsupport::LogCapture log;
	ecu->UpdateTriggerings();
	EXPECT_EQ(journal->Calls(), (std::vector<HookJournal::Call>{{'+', t.get(), out.get(), connector.get()},
	                                                            {'+', t.get(), in.get(), connector.get()}}));
	EXPECT_EQ(Messages(log, Level::Debug), (std::vector<std::string>{"E adds OUT triggering for T", "E adds IN triggering for T"}));
}

TEST_F(ECUTriggering, AFailingHookIsReportedAndNotRetried) {
	auto ts = Triggerings(*channel, *connector, 2);
	ts[0]->onHook = [](char) { throw std::runtime_error("no route"); };
	testsupport::LogCapture log;
	ecu->UpdateTriggerings();
	ecu->UpdateTriggerings();
	EXPECT_EQ(journal->Calls().size(), 2u);
	EXPECT_EQ(Messages(log, Level::Warning), (std::vector<std::string>{"E could not add IN triggering for T0: no route"}));
	EXPECT_EQ(Messages(log, Level::Debug), (std::vector<std::string>{"E adds IN triggering for T1"}));

	ts[0]->RemovePort(connector->GetPorts()[0]);
	log.Clear();
	ecu->UpdateTriggerings();
	EXPECT_EQ(Messages(log, Level::Warning), (std::vector<std::string>{"E could not remove IN triggering for T0: no route"}));
}

TEST_F(ECUTriggering, ADanglingConnectorIsReportedOnce) {
	auto loose = Connect(*ecu, nullptr, "Loose");
	testsupport::LogCapture log;
	for (int i = 0; i < 3; ++i)
		ecu->UpdateTriggerings();
	EXPECT_EQ(log.Tagged("ECU"), (std::vector<Line>{{Level::Warning, "ECU", "E has a dangling connector " + loose->URITo(false)}}));
}

TEST_F(ECUTriggering, TheStackIsReleasedOnEveryWayOut) {
	auto ts = Triggerings(*channel, *connector, 2);
	ts[0]->onHook = [](char) { throw 7; }; // not a standard exception: ends the update
	EXPECT_THROW(ecu->UpdateTriggerings(), int);
	EXPECT_EQ(probe->unsuppressions.load(), 1);
	// The triple was never recorded as applied: the next update tries it again.
	ts[0]->onHook = nullptr;
	ecu->UpdateTriggerings();
	EXPECT_EQ(journal->Applied().size(), 2u);

	// A hook that releases the stack itself makes the update's own release fail.
	auto stack = ecu->Stack();
	ts[1]->onHook = [stack](char) { stack->UnsuppressConfigurationUpdates(); };
	ts[1]->RemovePort(connector->GetPorts()[1]);
	testsupport::LogCapture log;
	ecu->UpdateTriggerings();
	EXPECT_EQ(Messages(log, Level::Error),
	          (std::vector<std::string>{"E configuration problem: Configuration updates were not suppressed"}));
	ts[1]->onHook = nullptr;
	ecu->UpdateTriggerings(); // the stack is usable again
	EXPECT_EQ(probe->suppressions.load(), 4);
	EXPECT_EQ(probe->unsuppressions.load(), 4);
}

// The scheduled task the manager announces next, held from its start on.
struct StartedTask {
	explicit StartedTask(Core::Tasks& tasks)
	    : watch(tasks.OnTaskStart.Add([this](Core::ScheduledTaskBase* task) {
		      auto held = std::dynamic_pointer_cast<Core::ScheduledTaskBase>(task->shared_from_this());
		      std::atomic_store(&started, held);
	      })) {}
	std::shared_ptr<Core::ScheduledTaskBase> Get() const { return std::atomic_load(&started); }
	std::shared_ptr<Core::ScheduledTaskBase> started;
	Core::CallbackHandle watch;
};

// Up to 99 changes run inline with a line each; 100 run as a scheduled task with progress.
TEST_F(ECUTriggering, LargeUpdatesRunAsAScheduledTask) {
	for (int n : {99, 100}) {
		SCOPED_TRACE(n);
		journal = std::make_shared<HookJournal>();
		auto ecu = NewECU();
		auto channel = NewChannel();
		auto connector = Connect(*ecu, channel);
		Triggerings(*channel, *connector, n);
		StartedTask task(*app->tasks);
		testsupport::LogCapture log;
		ecu->UpdateTriggerings();
		EXPECT_EQ(journal->Applied().size(), static_cast<size_t>(n));
		auto debug = Messages(log, Level::Debug);
		if (n == 99) {
			EXPECT_EQ(task.Get(), nullptr);
			ASSERT_EQ(debug.size(), 99u);
			EXPECT_EQ(debug.back(), "E adds IN triggering for T98");
			continue;
		}
		ASSERT_NE(task.Get(), nullptr);
		EXPECT_EQ(debug, (std::vector<std::string>{"E adds 100 triggerings and removes 0"}));
		EXPECT_TRUE(task.Get()->Successful());
		EXPECT_EQ(task.Get()->Status(), "Applying 100 Triggerings to E");
		EXPECT_FLOAT_EQ(task.Get()->Progress(), 1.0f);
	}
}

TEST_F(ECUTriggering, ProgressAfterTheKthEntryIsKMinusOneOverTheTotal) {
	auto ts = Triggerings(*channel, *connector, 100);
	StartedTask task(*app->tasks);
	std::vector<float> seen; // written by the task's thread only
	// Each hook reads the progress the entries before it left.
	for (auto& t : ts)
		t->onHook = [&](char) {
			while (!task.Get())
				std::this_thread::yield();
			seen.push_back(task.Get()->Progress());
		};
	ecu->UpdateTriggerings();
	ASSERT_EQ(seen.size(), 100u);
	for (size_t k = 2; k <= 100; ++k)
		EXPECT_FLOAT_EQ(seen[k - 1], static_cast<float>(k - 2) / 100.0f) << k;
}

TEST_F(ECUTriggering, AFailedLargeUpdateIsThrownAndLeavesTheAppliedSet) {
	auto ts = Triggerings(*channel, *connector, 120);
	ts[60]->onHook = [](char) { throw 7; };
	EXPECT_THROW(ecu->UpdateTriggerings(), int);
	// The manager hears of the end after the waiting update has been told.
	for (int i = 0; i < 10000 && app->tasks->FailedTasks().empty(); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(app->tasks->FailedTasks().size(), 1u);
	ts[60]->onHook = nullptr;
	journal->calls.clear();
	testsupport::LogCapture log;
	ecu->UpdateTriggerings();
	// Nothing counted as applied: all 120 again, in one task.
	EXPECT_EQ(journal->Calls().size(), 120u);
	EXPECT_EQ(Messages(log, Level::Debug), (std::vector<std::string>{"E adds 120 triggerings and removes 0"}));
}

// A triggering that is a PDU triggering of the model and whose hooks read its ports and PDU,
// as the bus's triggerings do.
class ReadingTriggering : public Communication::Triggering {
public:
	explicit ReadingTriggering(std::shared_ptr<Communication::PDUTriggering> inner) : inner(std::move(inner)) {}
	SerializeResult Serialize() const override { return {}; }
	std::shared_ptr<Communication::ConnectorPort> MakePort(int32_t d) override { return inner->MakePort(d); }
	void AddPort(const std::shared_ptr<Communication::ConnectorPort>& p, bool permanent) override { inner->AddPort(p, permanent); }
	std::vector<std::shared_ptr<Communication::ConnectorPort>> Ports() override { return inner->Ports(); }
	void ConfigureStack(const std::shared_ptr<Communication::Stack>&, const std::shared_ptr<Communication::ConnectorPort>&,
	                    const std::weak_ptr<Communication::Connector>&) override {
		if (!inner->Ports().empty() && inner->PDU() == nullptr)
			++configured;
	}
	void UnconfigureStack(const std::shared_ptr<Communication::Stack>&, const std::shared_ptr<Communication::ConnectorPort>&,
	                      const std::weak_ptr<Communication::Connector>&) override {}
	std::shared_ptr<Communication::PDUTriggering> inner;
	std::atomic<int> configured{0};
};

TEST_F(ECUTriggering, ModelPDUTriggeringsAreTakenInAtOnce) {
	std::vector<std::shared_ptr<ReadingTriggering>> ts;
	for (int i = 0; i < 150; ++i) {
		Config::PDUTriggering config;
		config.mutable_pdu()->set_ref("/NoSuchPDU" + std::to_string(i));
		auto inner = Communication::PDUTriggering::New(config);
		inner->Initialize(app.get(), "PT" + std::to_string(i));
		app->Root()->LinkChild(inner);
		auto port = NewPort(app.get(), "PP" + std::to_string(i));
		app->Root()->LinkChild(port);
		inner->AddPort(port, true);
		connector->AddPort(port, false);
		auto t = std::make_shared<ReadingTriggering>(inner);
		t->Initialize(app.get(), "RT" + std::to_string(i));
		channel->Add(t);
		ts.push_back(t);
	}
	ecu->UpdateTriggerings();
	for (auto& t : ts)
		EXPECT_EQ(t->configured.load(), 1);
}

// Changes announced while an update runs (by a hook on the updating thread, or by another
// thread during a large update) only ask for one more pass: nothing waits, nothing is lost.
TEST_F(ECUTriggering, ChangesDuringAnUpdateRunItAgain) {
	auto ts = Triggerings(*channel, *connector, 120);
	ecu->ComponentStart(); // follows the topology from now on
	EXPECT_EQ(journal->Applied().size(), 120u);

	// A hook on the updating thread adds a port, announcing it at once.
	auto late = NewPort(app.get(), "Late");
	connector->AddPort(late, false);
	auto t0 = ts[0];
	t0->onHook = [&, done = false](char) mutable {
		if (!std::exchange(done, true))
			t0->AddPort(late, false);
	};
	t0->RemovePort(connector->GetPorts()[0]); // the triggering announces: an update runs
	auto applied = journal->Applied();
	EXPECT_TRUE(applied.contains({t0.get(), late.get(), connector.get()}));
	EXPECT_EQ(applied.size(), 120u);

	// Another thread changes the channel while a large update's task runs.
	std::atomic<bool> go{false};
	std::thread changer;
	std::vector<std::shared_ptr<RecordingTriggering>> extra;
	ts[50]->onHook = [&, done = false](char) mutable {
		if (std::exchange(done, true))
			return;
		changer = std::thread([&] {
			extra = Triggerings(*channel, *connector, 3, "X");
			go = true;
		});
		while (!go)
			std::this_thread::yield();
	};
	channel->RemoveAll(); // one announcement: one update removing 120
	changer.join();
	applied = journal->Applied();
	EXPECT_EQ(applied.size(), 3u);
	for (auto& t : extra)
		EXPECT_TRUE(applied.contains({t.get(), t->Ports().front().get(), connector.get()}));
	ecu->ComponentStop();
}

} // namespace
