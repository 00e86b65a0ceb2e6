// The FlexRay controller: its CC operations on a simulated CC and on a driver of several CCs,
// the life cycle between them, and the recording of transmit-buffer updates.

#include "CANBusSupport.h"
#include "Communication/CANController.h"
#include "Communication/FlexRayChannel.h"
#include "Communication/FlexRayConnector.h"
#include "Communication/FlexRayController.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/FlexRayDriver.h"
#include "Frames/FlexRayTransmitBufferUpdate.h"
#include "Frames/FramesTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestModule.h"
#include "support/TestSourceHandle.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Communication::FlexRayController;
using Action = Communication::Connector::IngressActions;
using Line = testsupport::LogCapture::Line;
using Level = Core::Logger::Level;
using Update = Frames::FlexRayTransmitBufferUpdate;

// A driver of two CCs that records every CC call with the index it was given.
class TwoCCDriver final : public FramesTest::RecordingDriver<Frames::FlexRayDriver> {
public:
	using RecordingDriver::RecordingDriver;
	std::vector<CCConfigurationEntry> GetCCConfigurations() const override {
		CCConfigurationEntry first, second;
		first.Configuration.KeySlotID = 1;
		second.Configuration.KeySlotID = 2;
		second.ReceiveOnly = true;
		return {first, second};
	}
	void SetCCConfiguration(uint8_t idx, const Frames::FlexRayCCConfiguration&) override { Call("Set", idx); }
	void Start(uint8_t idx) override { Call("Start", idx); }
	void Halt(uint8_t idx) override { Call("Halt", idx); }
	bool GetStartWhenGoingOnline(uint8_t idx) const override { return Call("GetOnline", idx), true; }
	void SetStartWhenGoingOnline(uint8_t idx, bool) override { Call("SetOnline", idx); }
	bool GetAllowColdstart(uint8_t idx) const override { return Call("GetColdstart", idx), true; }
	void SetAllowColdstart(uint8_t idx, bool) override { Call("SetColdstart", idx); }
	bool GetWakeupBeforeStart(uint8_t idx) const override { return Call("GetWakeup", idx), true; }
	void SetWakeupBeforeStart(uint8_t idx, bool) override { Call("SetWakeup", idx); }

	std::vector<std::string> Calls() const {
		std::lock_guard lock(callMutex);
		return calls;
	}

private:
	void Call(const char* what, uint8_t idx) const {
		std::lock_guard lock(callMutex);
		calls.push_back(std::string(what) + " " + std::to_string(idx));
	}
	mutable std::mutex callMutex;
	mutable std::vector<std::string> calls;
};

std::shared_ptr<Update> MakeUpdate(uint8_t base, uint8_t repetition, uint16_t slot = 12,
                                   Frames::FlexRayChannel channel = Frames::FlexRayChannel::A) {
	return Update::New(Core::BytesView::Owning({1, 2, 3}), Runtime::Timestamp(), nullptr, nullptr, base, repetition,
	                   Update::Mode::Continuous, channel, slot);
}

class FlexRayControllerTest : public CANBus::BusFixture {
protected:
	void SetUp() override {
		module = TestSupport::Make<TestSupport::TestModule>(*app, "Communication", app->Root());
		handle = TestSupport::Make<TestSupport::TestSourceHandle>(*app, "log SourceHandle", module->SourceHandles());
		handle->SetDriver("FlexRay 1", driver);
	}

	FlexRayController::Configuration DriverConfig(uint32_t index) {
		FlexRayController::Configuration config;
		config.mutable_controllerbase()->mutable_sourcehandle()->set_ref(handle->URITo(false));
		config.mutable_controllerbase()->set_driverdescription("FlexRay 1");
		config.set_indexwithindriver(index);
		return config;
	}

	// A controller below its own connector, environment initialised (and started when asked).
	std::shared_ptr<FlexRayController> Make(const std::string& id, const FlexRayController::Configuration& config = {},
	                                        bool start = false) {
		auto controller = FlexRayController::New(config);
		controller->Initialize(app.get(), id);
		connector = std::static_pointer_cast<Communication::FlexRayConnector>(controller->NewConnector());
		connector->Initialize(app.get(), id + " Connector");
		connector->LinkChild(controller);
		connector->InitializeEnvironment(scheduler.get(), nullptr);
		if (start)
			connector->StartComponent(scheduler.get(), nullptr);
		return controller;
	}

	std::shared_ptr<TestSupport::TestModule> module;
	std::shared_ptr<TestSupport::TestSourceHandle> handle;
	std::shared_ptr<TwoCCDriver> driver = std::make_shared<TwoCCDriver>("FlexRay 1");
	std::shared_ptr<Communication::FlexRayConnector> connector;
};

TEST_F(FlexRayControllerTest, WithoutADriverTheSimulatedCCAnswers) {
	auto controller = FlexRayController::New();
	EXPECT_EQ(controller->GetCCConfiguration(), Frames::FlexRayCCConfiguration());
	EXPECT_FALSE(controller->GetStartWhenGoingOnline());
	EXPECT_FALSE(controller->GetAllowColdstart());
	EXPECT_FALSE(controller->GetWakeupBeforeStart());

	Frames::FlexRayCCConfiguration set;
	set.KeySlotID = 17;
	set.GlobalConfiguration.MacroticksPerCycle = 3636;
	controller->SetCCConfiguration(set);
	controller->SetStartWhenGoingOnline(true);
	controller->SetAllowColdstart(true);
	controller->SetWakeupBeforeStart(true);
	EXPECT_EQ(controller->GetCCConfiguration(), set);
	EXPECT_TRUE(controller->GetStartWhenGoingOnline());
	EXPECT_TRUE(controller->GetAllowColdstart());
	EXPECT_TRUE(controller->GetWakeupBeforeStart());

	testsupport::LogCapture log;
	controller->Start();
	controller->Halt();
	EXPECT_EQ(log.Tagged("FlexRay Controller"), (std::vector<Line>{{Level::Output, "FlexRay Controller", "Simulation beginning"},
	                                                               {Level::Output, "FlexRay Controller", "Simulation halted"}}));
}

TEST_F(FlexRayControllerTest, TheCCOperationsReachTheDriverWithTheControllersIndex) {
	auto second = Make("FR CC1", DriverConfig(1));
	EXPECT_EQ(second->GetCCConfiguration().KeySlotID, 2);
	second->Start();
	second->SetAllowColdstart(true);
	EXPECT_TRUE(second->GetWakeupBeforeStart());
	EXPECT_EQ(driver->Calls(), (std::vector<std::string>{"Start 1", "SetColdstart 1", "GetWakeup 1"}));

	auto missing = Make("FR CC2", DriverConfig(2));
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { missing->GetCCConfiguration(); }),
	          "FlexRayController GetCCConfiguration: CC went away");

	// 257 would reach the driver as CC 1, another node's: refused before the driver is called.
	auto wide = Make("FR CC257", DriverConfig(257));
	const auto before = driver->Calls().size();
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { wide->Start(); }),
	          "FlexRayController Start: IndexWithinDriver 257 is above 255");
	EXPECT_THROW(wide->SetCCConfiguration({}), std::runtime_error);
	EXPECT_THROW(wide->GetAllowColdstart(), std::runtime_error);
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { wide->GetCCConfiguration(); }),
	          "FlexRayController GetCCConfiguration: CC went away");
	EXPECT_EQ(driver->Calls().size(), before);
}

TEST_F(FlexRayControllerTest, ErrorsOfTheDriverReachTheCaller) {
	handle->SetDriver("Replay", std::make_shared<FramesTest::TestFlexRayDriver>("Replay"));
	auto config = DriverConfig(0);
	config.mutable_controllerbase()->set_driverdescription("Replay");
	auto controller = Make("FR", config);
	EXPECT_EQ(TestSupport::Thrown<std::logic_error>([&] { controller->SetAllowColdstart(true); }),
	          "The specified controller is listen only");
	// The configuration lock was given back.
	std::thread other([&] { controller->CopyConfiguration(); });
	other.join();
}

TEST_F(FlexRayControllerTest, AttachingEndsSimulationAndShutdownLeavesNoCC) {
	auto controller = Make("FR CC0", DriverConfig(0), true);
	EXPECT_FALSE(controller->IsSimulated());
	controller->Start();
	EXPECT_EQ(driver->Calls(), std::vector<std::string>{"Start 0"});
	// After attachment updates are only offered: nothing is recorded, no scheduler is needed.
	testsupport::LogCapture log;
	controller->SubmitEvent(MakeUpdate(0, 4));
	EXPECT_TRUE(log.Tagged("FlexRay Controller").empty());

	connector->StopComponent();
	connector->ShutdownEnvironment();
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { controller->Start(); }),
	          "FlexRayController Start: Driver went away");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { controller->GetCCConfiguration(); }),
	          "FlexRayController GetCCConfiguration: Driver went away");
	// A new environment finds the driver again.
	connector->InitializeEnvironment(scheduler.get(), nullptr);
	controller->Halt();
	EXPECT_EQ(driver->Calls().back(), "Halt 0");
}

TEST_F(FlexRayControllerTest, OnlyTheFirstCCOfADriverJoinsTheBus) {
	auto controller = Make("FR CC3", DriverConfig(3), true);
	EXPECT_TRUE(controller->IsSimulated());
	EXPECT_EQ(controller->ChannelName(), std::nullopt);
	testsupport::LogCapture log;
	controller->SubmitEvent(MakeUpdate(0, 4));
	EXPECT_EQ(log.Tagged("FlexRay Controller").size(), 1u);
	controller->Start();
	EXPECT_EQ(driver->Calls(), std::vector<std::string>{"Start 3"});
}

TEST_F(FlexRayControllerTest, AConnectorOfAnotherBusControllerIsRefused) {
	auto can = Communication::CANController::New();
	can->Initialize(app.get(), "CAN Ctl");
	auto unconnected = Communication::FlexRayConnector::New();
	unconnected->Initialize(app.get(), "FR Alone");
	EXPECT_EQ(unconnected->FlexRayController(), nullptr);
	Communication::FlexRayConnector::Configuration config;
	config.mutable_connectorbase()->mutable_controller()->set_ref(can->URITo());
	auto flexRay = Communication::FlexRayConnector::New(config);
	flexRay->Initialize(app.get(), "FR Conn");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { flexRay->FlexRayController(); }),
	          "Incorrect driver type hooked up to FlexRayController FR Conn");
}

// Transmit-buffer updates against the votes of the controller's connectors.
class FlexRayUpdateTest : public FlexRayControllerTest {
protected:
	struct Node {
		std::shared_ptr<FlexRayController> controller;
		std::vector<std::shared_ptr<Communication::FlexRayConnector>> connectors;
		std::vector<int> offered;
	};

	// A started controller whose connectors answer the votes (a negative vote throws).
	std::unique_ptr<Node> Voting(const std::vector<int>& votes) {
		auto node = std::make_unique<Node>();
		node->controller = FlexRayController::New();
		node->controller->Initialize(app.get(), "FR1 Controller");
		node->offered.resize(votes.size());
		for (std::size_t i = 0; i < votes.size(); ++i) {
			auto c = std::static_pointer_cast<Communication::FlexRayConnector>(node->controller->NewConnector());
			c->Initialize(app.get(), "Conn" + std::to_string(i));
			auto* offered = &node->offered[i];
			const int vote = votes[i];
			c->EgressImmediate = Communication::Connector::IngressFunction([offered, vote](const auto&) {
				++*offered;
				if (vote < 0)
					throw std::runtime_error("broken");
				return static_cast<Action>(vote);
			});
			c->LinkChild(node->controller);
			node->connectors.push_back(c);
		}
		node->controller->InitializeEnvironment(scheduler.get(), nullptr);
		node->controller->StartComponent(scheduler.get(), nullptr);
		return node;
	}
};

TEST_F(FlexRayUpdateTest, TheVotesDecideWhetherAnUpdateIsRecordedAndAnnounced) {
	const std::string announced = "FR1 Controller begins simulation for 0|4";
	struct Case {
		std::vector<int> votes;
		bool recorded, announced;
	};
	for (const auto& c : {Case{{}, true, true}, Case{{0, 1}, true, true}, Case{{1, 2}, true, false},
	                      Case{{2, 3}, false, false}, Case{{-1, 1}, false, false}}) {
		SCOPED_TRACE(testing::PrintToString(c.votes));
		auto node = Voting(c.votes);
		testsupport::LogCapture log;
		node->controller->SubmitEvent(MakeUpdate(0, 4));
		for (int offered : node->offered)
			EXPECT_EQ(offered, 1); // a throwing connector does not keep the others from the offer
		std::vector<Line> expected;
		if (c.announced)
			expected.push_back({Level::Output, "FlexRay Controller", announced});
		if (!c.votes.empty() && c.votes[0] < 0)
			expected.push_back({Level::Error, "FlexRay Controller", "EgressImmediate of Conn0 on FR1 Controller failed: broken"});
		EXPECT_EQ(log.Tagged("FlexRay Controller"), expected);
		// Whether it was recorded shows in the next update of the same buffer: a recorded
		// buffer is replaced silently, a new one announced.
		log.Clear();
		for (auto& c : node->connectors)
			c->UnlinkChild(node->controller);
		node->controller->SubmitEvent(MakeUpdate(0, 4));
		EXPECT_EQ(log.Tagged("FlexRay Controller").size(), c.recorded ? 0u : 1u);
	}
}

TEST_F(FlexRayUpdateTest, ABufferIsReplacedByTheUpdateThatMatchesIt) {
	auto node = Voting({});
	testsupport::LogCapture log;
	node->controller->SubmitEvent(MakeUpdate(0, 4, 12, Frames::FlexRayChannel::A));
	node->controller->SubmitEvent(MakeUpdate(0, 4, 12, Frames::FlexRayChannel::AB)); // same buffer
	node->controller->SubmitEvent(MakeUpdate(0, 4, 13));                              // another slot
	node->controller->SubmitEvent(MakeUpdate(1, 4, 12));                              // another base cycle
	node->controller->SubmitEvent(MakeUpdate(1, 4, 12));
	std::vector<std::string> lines;
	for (auto& line : log.Tagged("FlexRay Controller"))
		lines.push_back(line.message);
	EXPECT_EQ(lines, (std::vector<std::string>{"FR1 Controller begins simulation for 0|4",
	                                           "FR1 Controller begins simulation for 0|4",
	                                           "FR1 Controller begins simulation for 1|4"}));
}

TEST_F(FlexRayUpdateTest, AnUpdateBeforeEnvironmentInitialisationFails) {
	auto controller = FlexRayController::New();
	controller->Initialize(app.get(), "FR1 Controller");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { controller->SubmitEvent(MakeUpdate(0, 4)); }),
	          "FlexRayController uninitialized in UpdateTransmitBuffer");
	controller->InitializeEnvironment(scheduler.get(), nullptr);
	testsupport::LogCapture log;
	controller->SubmitEvent(MakeUpdate(0, 4));
	EXPECT_EQ(log.Tagged("FlexRay Controller").size(), 1u); // the failed one was not recorded
}

TEST_F(FlexRayUpdateTest, OtherEventsGoToTheConnectorsEgress) {
	auto node = Voting({1});
	std::vector<Communication::Connector::Event> egressed;
	node->connectors[0]->Egress =
	    Communication::Connector::EgressFunction([&](const auto& event) { egressed.push_back(event); });
	auto frame = CANBus::Frame();
	node->controller->SubmitEvent(frame);
	node->controller->SubmitEvent(nullptr);
	EXPECT_EQ(egressed, (std::vector<Communication::Connector::Event>{frame, nullptr}));
	EXPECT_EQ(node->offered[0], 0);
}

} // namespace
