// The abstract interfaces of the communication side, exercised through the small doubles that
// later tests reuse: object levels, the replaceable slots and the road of an event from a
// driver to a controller and back.

#include "Communication/BufferUpdatePoint.h"
#include "Communication/Channel.h"
#include "Communication/Cluster.h"
#include "Communication/Connector.h"
#include "Communication/Controller.h"
#include "Communication/Module.h"
#include "Communication/PhysicalConnector.h"
#include "Communication/SourceHandle.h"

#include "Core/ObjectModelSupport.h"
#include "Core/ResolverCollection.h"
#include "Frames/FramesTestSupport.h"
#include "Frames/SimResetEvent.h"
#include "support/TestBufferUpdatePoint.h"
#include "support/TestChannel.h"
#include "support/TestCluster.h"
#include "support/TestConnector.h"
#include "support/TestController.h"
#include "support/TestModule.h"
#include "support/TestPhysicalConnector.h"
#include "support/TestPointProcessor.h"
#include "support/TestSourceHandle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using namespace TestSupport;
using Action = Communication::Connector::IngressActions;
using Result = Frames::Driver::IngressResult;

std::shared_ptr<Frames::NetworkEvent> AnEvent() {
	return Frames::SimResetEvent::New(Runtime::Timestamp{}, nullptr, nullptr);
}

TEST(InterfacesTest, EachInterfaceAnswersItsObjectLevel) {
	struct Case {
		std::shared_ptr<Core::Object> object;
		uint32_t level;
	};
	const Case cases[] = {
	    {TestConnector::New(), 2000}, {TestController::New(), 2001}, {TestChannel::New(), 2002},
	    {TestCluster::New(), 2003},   {TestSourceHandle::New(), 2004},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.level);
		EXPECT_EQ(c.object->GetObjectLevel(), c.level);
		for (uint32_t level : {0u, 1u, 2u, c.level})
			EXPECT_TRUE(c.object->IsObjectLevel(level)) << level;
		for (uint32_t level : {3u, 1001u, 1999u, 2005u})
			EXPECT_FALSE(c.object->IsObjectLevel(level)) << level;
		for (const auto& other : cases) {
			if (other.level != c.level) {
				EXPECT_FALSE(c.object->IsObjectLevel(other.level));
			}
		}
	}
}

TEST(InterfacesTest, ConnectorSlotsCallTheDefaultsThroughTheVirtualCallUntilReplaced) {
	auto controller = TestController::New();
	controller->answer = Action::Forwarded;
	auto connector = TestConnector::New(controller);
	Communication::Connector& base = *connector;
	auto event = AnEvent();

	EXPECT_EQ(base.Ingress(event), Action::Forwarded);
	EXPECT_EQ(controller->Observed().size(), 1u);
	connector->SetIngressBlocked(true);
	EXPECT_EQ(base.Ingress(event), Action::Ignored);
	connector->SetIngressBlocked(false);

	int replaced = 0;
	base.Ingress = [&](const Communication::Connector::Event&) {
		++replaced;
		return Action::Rejected;
	};
	EXPECT_EQ(base.Ingress(event), Action::Rejected);
	EXPECT_EQ(replaced, 1);
	EXPECT_EQ(controller->Observed().size(), 1u);

	base.Ingress = {};
	try {
		base.Ingress(event);
		ADD_FAILURE() << "no exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Call of empty function");
	}
}

TEST(InterfacesTest, PhysicalConnectorSlotsCallTheDefaultsAndMapTheDriversAnswers) {
	auto driver = std::make_shared<FramesTest::TestCANDriver>("CAN 1");
	auto physical = TestPhysicalConnector::New();
	physical->SetDriver(driver);
	Communication::PhysicalConnector& base = *physical;
	auto event = AnEvent();
	const std::pair<Result, Action> answers[] = {
	    {Result::Nop, Action::Ignored},
	    {Result::Requested, Action::Forwarded},
	    {Result::Successful, Action::Forwarded},
	    {Result::Failed, Action::Rejected},
	    {static_cast<Result>(9), Action::Rejected},
	};
	for (auto [result, action] : answers) {
		driver->Answer(result);
		EXPECT_EQ(base.Ingress(event), action) << static_cast<int>(result);
	}
	EXPECT_EQ(driver->Submitted().size(), std::size(answers));
	base.IngressBlocked(true);
	EXPECT_TRUE(base.IngressBlocked());
	EXPECT_EQ(base.Ingress(event), Action::Ignored);
	EXPECT_EQ(driver->Submitted().size(), std::size(answers));
	EXPECT_EQ(base.EgressImmediate(event), Action::Ignored);
}

// Driver -> physical connector -> cluster -> channel -> connector -> controller, and a
// transmission back: the channel sums the votes of its connectors and of the cluster's
// physical connectors.
TEST(InterfacesTest, AnEventTravelsFromTheDriverToTheControllerAndTheVotesAreSummed) {
	auto app = TestApplication::New();
	auto driver = std::make_shared<FramesTest::TestCANDriver>("CAN 1");
	auto cluster = TestCluster::New();
	auto channel = TestChannel::New();
	channel->cluster = cluster;
	cluster->AddChannel(channel);
	EXPECT_THROW(cluster->AddChannel(channel), std::runtime_error);
	auto physical = TestPhysicalConnector::New();
	physical->SetDriver(driver);
	physical->AttachToCluster(cluster, false);
	ASSERT_EQ(cluster->GetPhysicalConnectors().size(), 1u);

	auto [controllerBase, connectorBase] = channel->NewAttachedController("ECU", false);
	auto controller = std::dynamic_pointer_cast<TestController>(controllerBase);
	ASSERT_TRUE(controller);
	auto second = TestController::New();
	second->answer = Action::Ignored;
	auto other = TestConnector::New(second);
	other->AttachToChannel(channel, false);
	ASSERT_EQ(channel->Connectors().size(), 2u);

	auto event = AnEvent();
	driver->Raise(event);
	ASSERT_EQ(controller->Observed().size(), 1u);
	EXPECT_EQ(controller->Observed()[0], event);
	EXPECT_EQ(second->Observed().size(), 1u);
	EXPECT_EQ(channel->LastEvent(), event);

	// The ECU behind the first connector transmits; the driver accepts.
	driver->Answer(Result::Successful);
	auto sent = AnEvent();
	auto verdict = connectorBase->EgressImmediate(sent);
	EXPECT_EQ(verdict, Action::Forwarded);
	ASSERT_EQ(driver->Submitted().size(), 1u);
	EXPECT_EQ(driver->Submitted()[0], sent);
	auto result = channel->SubmitTraffic(sent, connectorBase);
	EXPECT_EQ(result.Acked, 1);     // the sender's own controller
	EXPECT_EQ(result.Ignored, 1);   // the second controller
	EXPECT_EQ(result.Forwarded, 1); // the physical connector
	EXPECT_EQ(result.VotedResult(), Action::Forwarded);
	EXPECT_EQ(channel->SubmitTraffic(nullptr, nullptr), Communication::Channel::SubmissionResult::Reject());

	// Leaving the channel: the channel is told and offers nothing more to that connector.
	other->AttachToChannel(nullptr, false);
	EXPECT_EQ(channel->Connectors().size(), 1u);
	physical->AttachToCluster(nullptr, false);
	EXPECT_TRUE(cluster->GetPhysicalConnectors().empty());
	physical->EgressBlocked(true);
	driver->Raise(AnEvent());
	// The two transmissions reached the sender's own controller too; the blocked event did not.
	EXPECT_EQ(controller->Observed().size(), 3u);
}

TEST(InterfacesTest, TheControllerIsConfiguredIntoAndOutOfAStack) {
	auto controller = TestController::New();
	const Communication::Controller& base = *controller;
	std::shared_ptr<Communication::Stack> stack; // no stack class is needed to name one
	base.ConfigureStack(stack);
	base.UnconfigureStack(stack);
	EXPECT_EQ(controller->configured.size(), 1u);
	EXPECT_EQ(controller->unconfigured.size(), 1u);
	controller->channelName = "A, B";
	EXPECT_EQ(base.ChannelName(), "A, B");
	int raised = 0;
	auto handle = controller->OnEvent().Add([&](const Communication::Controller::Event&) {
		++raised;
		return Action::Rejected;
	});
	EXPECT_EQ(controller->ObserveEvent(AnEvent()), Action::Rejected);
	EXPECT_EQ(raised, 1);
}

TEST(InterfacesTest, AControllerAssociationToAControllerThatDiedReadsAsNone) {
	auto processor = TestPointProcessor::New();
	auto controller = TestController::New();
	processor->SetController(controller);
	EXPECT_EQ(processor->GetController(), controller);
	EXPECT_TRUE(processor->HasController());
	controller.reset();
	EXPECT_EQ(processor->GetController(), nullptr);
	// Still associated, so a stack gives the processor no points; but no controller is read.
	EXPECT_TRUE(processor->HasController());
	processor->SetController(nullptr);
	EXPECT_FALSE(processor->HasController());
	EXPECT_FALSE(processor->GetControllerAssociation().has_value());
}

TEST(InterfacesTest, ABufferUpdatePointGivesItsEvent) {
	auto event = AnEvent();
	auto point = TestBufferUpdatePoint::New(event);
	auto update = std::dynamic_pointer_cast<Communication::BufferUpdatePoint>(point.Point());
	ASSERT_TRUE(update);
	EXPECT_EQ(update->NetworkEvent(), event);
	EXPECT_EQ(TestBufferUpdatePoint::New(nullptr).Point()->GetObjectLevel(), point.Point()->GetObjectLevel());
}

TEST(InterfacesTest, ASourceHandleDoubleInitialisesNotReadyWithItsCollectionsAndRunsItsTasks) {
	auto app = TestApplication::New();
	auto handle = Make<TestSourceHandle>(*app, "log.asc SourceHandle", app->Root());
	Communication::SourceHandle& base = *handle;
	EXPECT_EQ(base.SourceState(), Frames::Source::State::NotReady);
	EXPECT_EQ(base.GetNotReadyReason(), Communication::SourceHandle::NotReadyReason::Initializing);
	ASSERT_TRUE(base.Discovery());
	EXPECT_EQ(base.Discovery()->ID(), "Discovery");
	EXPECT_EQ(base.Controllers()->ID(), "Controllers");
	EXPECT_FALSE(base.SearchFor());
	auto driver = std::make_shared<FramesTest::TestCANDriver>("CAN 1");
	handle->SetDriver("CAN 1", driver);
	EXPECT_EQ(base.GetDriverFromDescription("CAN 1"), driver);
	EXPECT_EQ(base.GetDriverFromDescription("CAN 2"), nullptr);
	base.Open()->Execute();
	base.Start()->Execute();
	EXPECT_EQ(handle->Ran(), (std::vector<std::string>{"Open", "Start"}));
	auto cluster = TestCluster::New();
	handle->discoveryClusters = {cluster};
	std::vector<std::shared_ptr<Communication::Cluster>> seen;
	base.SetupDiscoveryClusters([&](const std::shared_ptr<Communication::Cluster>& c) { seen.push_back(c); });
	EXPECT_EQ(seen.size(), 1u);
}

TEST(InterfacesTest, AModuleDoubleBuildsTheModulesTree) {
	auto app = TestApplication::New();
	auto module = Make<TestModule>(*app, "Communication", app->Root());
	auto resolver = app->GetResolver();
	for (const char* uri : {"Communication/Source Handles", "Communication/Physical Connectors",
	                        "Communication/Topology/Clusters", "Communication/User/Source Handles",
	                        "Communication/User/Topology/Signals"})
		EXPECT_EQ(resolver->Query(Core::URI(uri)).size(), 1u) << uri;
	EXPECT_TRUE(std::dynamic_pointer_cast<Core::ResolverOwningCollection>(module->UserSourceHandles()));
	EXPECT_FALSE(std::dynamic_pointer_cast<Core::ResolverOwningCollection>(module->SourceHandles()));
	EXPECT_TRUE(std::dynamic_pointer_cast<Core::ResolverOwningCollection>(module->UserTopology()->Signals()));
	EXPECT_FALSE(std::dynamic_pointer_cast<Core::ResolverOwningCollection>(module->Topology()->Signals()));
	Communication::Module& base = *module;
	EXPECT_THROW(base.RefreshSources(), std::logic_error);
	int refreshed = 0;
	module->refreshSources = [&] { ++refreshed; };
	base.RefreshSources();
	EXPECT_EQ(refreshed, 1);
}

} // namespace
