// A running ECU whose topology (with unresolvable ports, a dangling connector and failing hooks)
// four threads change while updates run, inline and as scheduled tasks: it ends with exactly
// the topology's triples applied, and nothing hangs (run under ThreadSanitizer too).

#include "ECUTriggeringSupport.h"

#include "Communication/PDUTriggering.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace ECUTriggeringTest;
using Applied = std::map<std::tuple<const void*, const void*, const void*>, int>;

TEST(ECUTriggeringStress, FourThreadsChangeAnImportedTopologyDuringUpdates) {
	auto app = TaskApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	auto journal = std::make_shared<HookJournal>();
	testsupport::LogCapture log;
	auto ecu = TestECU::New(app.get(), "E", Config::Active);
	auto channel = std::make_shared<TriggeringChannel>();
	channel->Initialize(app.get(), "CAN1");
	std::vector<std::shared_ptr<Core::ResolverObject>> kept;

	auto newConnector = [&](const std::string& id, bool attached) {
		auto connector = TestSupport::TestConnector::New();
		connector->Initialize(app.get(), id);
		if (attached)
			connector->AttachToChannel(channel, false);
		kept.push_back(connector);
		return connector;
	};
	auto main = newConnector("Main", true);
	auto side = newConnector("Side", true); // linked and unlinked by one thread
	ecu->Connectors()->Add(main);
	ecu->Connectors()->Add(newConnector("Loose", false));
	std::vector<std::shared_ptr<RecordingTriggering>> triggerings;
	auto newTriggering = [&](const std::string& id) {
		auto t = RecordingTriggering::New(app.get(), id, journal);
		auto port = NewPort(app.get(), "P" + id);
		kept.push_back(port);
		t->AddPort(port, false);
		main->AddPort(port, false);
		side->AddPort(port, false);
		channel->Add(t);
		return t;
	};
	for (int i = 0; i < 110; ++i)
		triggerings.push_back(newTriggering("T" + std::to_string(i)));
	triggerings[3]->onHook = [](char) { throw std::runtime_error("rejected"); };
	// A hook that announces a change of its own ports, on whatever thread applies it.
	auto announcing = triggerings[7];
	announcing->onHook = [announcing](char) { announcing->OnPortsChanged(); };
	// Imported triggerings whose configured ports name nothing.
	for (int i = 0; i < 5; ++i) {
		Config::PDUTriggering config;
		config.add_pduports()->set_ref("/Missing" + std::to_string(i));
		auto imported = Communication::PDUTriggering::New(config);
		imported->Initialize(app.get(), "Imported" + std::to_string(i));
		app->Root()->LinkChild(imported);
		channel->Add(imported);
		kept.push_back(imported);
	}

	ecu->StartComponent(scheduler.get(), nullptr);
	const long rounds = TestSupport::StressIterations(40);
	auto toggled = triggerings[20];
	auto toggledPort = toggled->Ports().front();
	std::vector<std::thread> threads;
	threads.emplace_back([&] {
		for (long i = 0; i < rounds; ++i) {
			toggled->RemovePort(toggledPort);
			toggled->AddPort(toggledPort, false);
		}
	});
	std::vector<std::shared_ptr<RecordingTriggering>> added;
	threads.emplace_back([&] {
		for (long i = 0; i < rounds; ++i)
			added.push_back(newTriggering("New" + std::to_string(i)));
	});
	threads.emplace_back([&] {
		for (long i = 0; i < rounds; ++i) {
			ecu->Connectors()->Add(side); // 110 and more triples at once: a scheduled task
			ecu->Connectors()->Remove(side);
		}
	});
	threads.emplace_back([&] {
		for (long i = 0; i < rounds; ++i)
			ecu->UpdateTriggerings();
	});
	for (auto& thread : threads)
		thread.join();
	ecu->UpdateTriggerings();

	Applied expected;
	for (auto& t : channel->Triggerings())
		if (auto recording = std::dynamic_pointer_cast<RecordingTriggering>(t))
			expected[{recording.get(), recording->Ports().front().get(), main.get()}] = 1;
	EXPECT_EQ(journal->Applied(), expected);
	std::size_t dangling = 0, rejected = 0;
	for (const auto& line : log.Tagged("ECU")) {
		dangling += line.message.starts_with("E has a dangling connector ");
		rejected += line.message.starts_with("E could not add IN triggering for T3: rejected");
	}
	EXPECT_EQ(dangling, 1u);
	EXPECT_GE(rejected, 1u);
	ecu->StopComponent();
}

} // namespace
