// The LIN bus: the channel between LIN connectors, its cluster and type checks, the controller
// that checks nothing and bridges a LIN driver, the discovery processor that declines, and the
// frame triggering that configures nothing.

#include "CANBusSupport.h"
#include "FlexRayLINBusSupport.h"
#include "Communication/CANCluster.h"
#include "Communication/CANConnector.h"
#include "Communication/CANController.h"
#include "Communication/LINChannel.h"
#include "Communication/LINCluster.h"
#include "Communication/LINConnector.h"
#include "Communication/LINController.h"
#include "Communication/LINDiscoveryProcessor.h"
#include "Communication/LINFrameTriggering.h"
#include "Communication/Stack.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/FrameBuilder.h"
#include "Frames/FramesTestSupport.h"
#include "Runtime/Environment.h"
#include "Runtime/SignalPoint.h"
#include "Runtime/Trace.h"
#include "support/LogCapture.h"
#include "support/TestModule.h"
#include "support/TestPointProcessor.h"
#include "support/TestSourceHandle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Action = Communication::Connector::IngressActions;
using Event = std::shared_ptr<Frames::NetworkEvent>;
using Communication::LINController;

std::shared_ptr<Frames::FrameBuilder> LINFrame(std::vector<uint8_t> bytes) {
	auto frame = std::make_shared<Frames::FrameBuilder>();
	frame->SetType(Frames::FrameType::LIN);
	frame->DataSet(std::move(bytes));
	return frame;
}

class LINBusTest : public CANBus::BusFixture {
protected:
	std::shared_ptr<Communication::LINChannel> StartedLIN(const std::string& id = "LIN1") {
		auto channel = Communication::LINChannel::New();
		channel->Initialize(app.get(), id);
		channel->StartComponent(scheduler.get(), nullptr);
		return channel;
	}
	// A connector on the channel whose Ingress records what it is offered and answers vote.
	std::shared_ptr<Communication::LINConnector> Voter(const std::shared_ptr<Communication::Channel>& channel,
	                                          const std::string& id, Action vote, std::vector<Event>& seen) {
		return FlexRayLINBus::Voter<Communication::LINConnector>(app.get(), scheduler.get(), channel, id, vote, seen);
	}
};

TEST_F(LINBusTest, AFrameReachesTheOtherNodesWithTheirVoteAndNothingElse) {
	auto channel = Communication::LINChannel::New();
	channel->Initialize(app.get(), "LIN1");
	auto environment = Runtime::Environment::New();
	environment->Initialize(app.get(), "Env");
	environment->AddComponent(channel);
	environment->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(channel->GetTypeInfo(), typeid(Communication::LINChannel));
	std::vector<Event> seenByA, seenByB;
	auto a = Voter(channel, "A", Action::Received, seenByA);
	auto b = Voter(channel, "B", Action::Rejected, seenByB);
	auto frame = LINFrame({0x3C, 1, 2, 3, 4, 5, 6, 7, 8});
	EXPECT_EQ(a->EgressImmediate(frame), Action::Rejected);
	EXPECT_EQ(seenByB, std::vector<Event>{frame});
	EXPECT_TRUE(seenByA.empty()); // no confirmation or other event from the channel
	EXPECT_EQ(CANBus::ReadChildSignal(*b, "Ingressed Rejected", *scheduler), 1u);
	EXPECT_EQ(CANBus::ReadChildSignal(*a, "Egressed", *scheduler), 1u);
	EXPECT_EQ(channel->TotalTraffic(), 1u);
	EXPECT_EQ(frame->Arbitrary() & 0xC000, 0x4000);
	EXPECT_EQ(channel->MeasurePercentOfSecond(frame), 0.0f);
	EXPECT_EQ(channel->MeasurePercentOfSecond(LINFrame(std::vector<uint8_t>(4096, 0xFF))), 0.0f);
	EXPECT_EQ(channel->MeasurePercentOfSecond(nullptr), 0.0f);
	scheduler->Advance(std::chrono::seconds(1));
	auto utilization = std::dynamic_pointer_cast<Runtime::SignalPoint>(
	    environment->GetTrace(channel->UtilizationPercent())->Read());
	ASSERT_TRUE(utilization);
	EXPECT_EQ(utilization->PhysicalValue()->GetNumeric()->ToFloat(), 0.0f);
	a->AttachToChannel(nullptr, false);
	b->AttachToChannel(nullptr, false);
}

TEST_F(LINBusTest, NewAttachedControllerMakesAListedPair) {
	auto channel = StartedLIN();
	auto [controller, connector] = channel->NewAttachedController("P", true);
	auto lin = std::dynamic_pointer_cast<LINController>(controller);
	ASSERT_TRUE(lin);
	EXPECT_EQ(lin->ID(), "P Controller");
	EXPECT_TRUE(lin->CopyConfiguration().controllerbase().listenonly());
	EXPECT_EQ(connector->ID(), "P Connector");
	EXPECT_EQ(channel->Connectors(), std::vector<std::shared_ptr<Communication::Connector>>{connector});
	EXPECT_EQ(std::dynamic_pointer_cast<Communication::LINConnector>(connector)->LINController(), lin);
}

TEST_F(LINBusTest, OnlyLINObjectsJoinTheChannel) {
	auto channel = StartedLIN();
	auto can = Communication::CANConnector::New();
	can->Initialize(app.get(), "CAN Conn");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { channel->NotifyOfConnectorAddition(can); }),
	          "Attempted to hook incorrect connector type up to LIN1");
	EXPECT_TRUE(channel->Connectors().empty());

	testsupport::LogCapture log;
	auto canCluster = Communication::CANCluster::New();
	canCluster->Initialize(app.get(), "CAN Cluster");
	canCluster->LinkChild(channel);
	EXPECT_EQ(channel->Cluster(), nullptr);
	ASSERT_FALSE(log.Tagged("Channel").empty());
	EXPECT_EQ(log.Tagged("Channel").back().message, "LIN1 is a member of an incorrectly typed Cluster");
	auto linCluster = Communication::LINCluster::New();
	linCluster->Initialize(app.get(), "LIN Cluster");
	linCluster->LinkChild(channel);
	EXPECT_EQ(channel->Cluster(), linCluster);

	// A LIN connector's controller of another bus.
	auto canController = Communication::CANController::New();
	canController->Initialize(app.get(), "CAN Ctl");
	Communication::LINConnector::Configuration config;
	config.mutable_connectorbase()->mutable_controller()->set_ref(canController->URITo());
	auto misplaced = Communication::LINConnector::New(config);
	misplaced->Initialize(app.get(), "LIN Conn");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { misplaced->LINController(); }),
	          "Incorrect driver type hooked up to LINController LIN Conn");
}

TEST_F(LINBusTest, TheControllerPassesEveryEventUnchanged) {
	auto controller = LINController::New();
	controller->Initialize(app.get(), "LIN Ctl");
	auto connector = std::static_pointer_cast<Communication::LINConnector>(controller->NewConnector());
	connector->Initialize(app.get(), "LIN Ctl Connector");
	connector->LinkChild(controller);
	std::vector<Event> egressed;
	connector->Egress = Communication::Connector::EgressFunction([&](const Event& e) { egressed.push_back(e); });
	connector->InitializeEnvironment(scheduler.get(), nullptr);
	connector->StartComponent(scheduler.get(), nullptr);
	std::vector<Event> sent;
	for (int id = 0; id < 64; id += 9)
		for (std::size_t length : {0u, 1u, 8u, 9u, 300u}) {
			auto frame = LINFrame(std::vector<uint8_t>(length, static_cast<uint8_t>(id)));
			sent.push_back(frame);
			controller->SubmitEvent(frame);
		}
	sent.push_back(CANBus::Frame(0x7FF, 15)); // not even a LIN frame
	controller->SubmitEvent(sent.back());
	EXPECT_EQ(egressed, sent);
	EXPECT_EQ(controller->ObserveEvent(sent[0]), Action::Ignored);
}

class LINDriverTest : public LINBusTest {
protected:
	void SetUp() override {
		module = TestSupport::Make<TestSupport::TestModule>(*app, "Communication", app->Root());
		handle = TestSupport::Make<TestSupport::TestSourceHandle>(*app, "log SourceHandle", module->SourceHandles());
		handle->SetDriver("LIN 1", driver);
		handle->SetDriver("CAN 1", std::make_shared<FramesTest::TestCANDriver>("CAN 1"));
	}
	std::shared_ptr<LINController> Bound(const std::string& description) {
		LINController::Configuration config;
		config.mutable_controllerbase()->mutable_sourcehandle()->set_ref(handle->URITo(false));
		config.mutable_controllerbase()->set_driverdescription(description);
		auto controller = LINController::New(config);
		controller->Initialize(app.get(), "LIN Ctl");
		return controller;
	}

	std::shared_ptr<TestSupport::TestModule> module;
	std::shared_ptr<TestSupport::TestSourceHandle> handle;
	std::shared_ptr<FramesTest::TestLINDriver> driver = std::make_shared<FramesTest::TestLINDriver>("LIN 1");
};

TEST_F(LINDriverTest, ALINDriverIsBridgedAndOthersAreRefused) {
	auto controller = Bound("LIN 1");
	controller->InitializeEnvironment(scheduler.get(), nullptr);
	controller->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(controller->Driver(), driver);
	auto frame = LINFrame({0x12, 0xAA});
	driver->Answer(Frames::Driver::IngressResult::Failed);
	EXPECT_EQ(controller->ObserveEvent(frame), Action::Rejected);
	driver->Answer(Frames::Driver::IngressResult::Successful);
	EXPECT_EQ(controller->ObserveEvent(frame), Action::Forwarded);
	EXPECT_EQ(driver->Submitted(), (std::vector<Event>{frame, frame}));
	controller->StopComponent();
	controller->ShutdownEnvironment();

	auto wrong = Bound("CAN 1");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { wrong->InitializeEnvironment(scheduler.get(), nullptr); }),
	          "Incorrect driver type hooked up to LIN Ctl");
}

TEST_F(LINBusTest, TheDiscoveryProcessorDeclinesEveryPoint) {
	auto controller = LINController::New();
	controller->Initialize(app.get(), "LIN Ctl");
	auto stack = Communication::Stack::New();
	stack->Initialize(app.get(), "Stack");
	controller->ConfigureStack(stack);
	auto processor = std::dynamic_pointer_cast<Communication::LINDiscoveryProcessor>(
	    stack->GetPointProcessorByID("LIN Ctl Discovery Processor"));
	ASSERT_TRUE(processor);
	EXPECT_EQ(processor->GetPriorityGroup(), Communication::PointProcessor::PriorityGroup::Tagger);
	for (auto level : {Runtime::PointLevel::Primary::DataLinkPDU, Runtime::PointLevel::Primary::Signal}) {
		auto point = TestSupport::TestPoint::Make(Runtime::Point::Direction::Receive, level);
		EXPECT_FALSE(processor->SubmitPoint(Runtime::Consuming<Runtime::Point>(point)));
		EXPECT_EQ(point->Traceable(), nullptr);
	}
	controller->UnconfigureStack(stack);
	EXPECT_EQ(stack->GetPointProcessorByID("LIN Ctl Discovery Processor"), nullptr);
}

TEST_F(LINBusTest, TheFrameTriggeringCarriesItsIdentifierAndLeavesTheStackAlone) {
	Communication::LINFrameTriggering::Configuration config;
	config.set_identifier(60);
	config.set_linchecksum(morvadelle::tarqo::rpc::Communication::LINFrameTriggering::Enhanced);
	auto triggering = Communication::LINFrameTriggering::New(config);
	triggering->Initialize(app.get(), "Diag Request");
	auto saved = triggering->CloneConfiguration();
	const auto& back = dynamic_cast<const Communication::LINFrameTriggering::Configuration&>(*saved);
	EXPECT_EQ(back.identifier(), 60);
	EXPECT_EQ(back.linchecksum(), morvadelle::tarqo::rpc::Communication::LINFrameTriggering::Enhanced);
	EXPECT_EQ(triggering->GetTypeInfo(), typeid(Communication::LINFrameTriggering));

	auto stack = Communication::Stack::New();
	stack->Initialize(app.get(), "Stack");
	triggering->ConfigureStack(stack, nullptr, {});
	EXPECT_EQ(stack->GetPointProcessorByID("AUTOSAR Classic Processor"), nullptr);
	// A processor that other triggerings use keeps its use.
	auto classic = TestSupport::TestPointProcessor::New();
	classic->Initialize(app.get(), "AUTOSAR Classic Processor");
	stack->AddPointProcessor(classic);
	triggering->UnconfigureStack(stack, nullptr, {});
	EXPECT_EQ(stack->GetPointProcessorByID("AUTOSAR Classic Processor"), classic);
	EXPECT_EQ(classic->UseCount(), 1u);
}

} // namespace
