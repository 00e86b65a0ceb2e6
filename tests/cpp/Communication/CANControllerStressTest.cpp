// The CAN controller under concurrent set-up and traffic: a driver raising while the controller
// starts and stops, connectors linked and unlinked, and the controller freed while its driver
// raises. Run under the thread sanitizer to see races; here it must end without deadlock.

#include "CANBusSupport.h"
#include "Communication/CANController.h"
#include "Frames/FramesTestSupport.h"
#include "Core/ObjectModelSupport.h"
#include "support/TestSourceHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace CANBus;

class CANControllerStressTest : public BusFixture {};

TEST_F(CANControllerStressTest, TrafficSetUpAndFreeingRunConcurrently) {
	auto handle = TestSupport::Make<TestSupport::TestSourceHandle>(*app, "Handle", app->Root());
	auto driver = std::make_shared<FramesTest::TestCANDriver>("CAN 1");
	driver->Answer(Frames::Driver::IngressResult::Successful);
	handle->SetDriver("CAN 1", driver);
	Communication::CANController::Configuration config;
	config.mutable_controllerbase()->mutable_sourcehandle()->set_ref(handle->URITo(false));
	config.mutable_controllerbase()->set_driverdescription("CAN 1");

	auto channel = StartedChannel("Body");
	auto peer = AddVoter(channel, "Peer");
	auto controller = Communication::CANController::New(config);
	controller->Initialize(app.get(), "C1");
	auto connector = std::static_pointer_cast<Communication::CANConnector>(controller->NewConnector());
	connector->Initialize(app.get(), "C1 Connector");
	connector->LinkChild(controller);
	connector->AttachToChannel(channel, false);
	connector->InitializeEnvironment(scheduler.get(), nullptr);

	std::atomic<bool> stop{false};
	std::vector<std::thread> threads;
	threads.emplace_back([&] { // the driver's own thread
		while (!stop.load())
			driver->Raise(Frame(0x100));
	});
	threads.emplace_back([&] { // traffic from the peer's side of the channel
		while (!stop.load())
			peer.connector->Egress(Frame(0x200));
	});
	auto extra = std::static_pointer_cast<Communication::CANConnector>(controller->NewConnector());
	extra->Initialize(app.get(), "C1 Extra");
	extra->AttachToChannel(channel, false);
	threads.emplace_back([&, weak = std::weak_ptr<Communication::CANController>(controller)] {
		while (!stop.load()) {
			auto c = weak.lock();
			if (!c)
				break;
			extra->LinkChild(c);
			c->SubmitEvent(Frame(0x300));
			extra->UnlinkChild(c);
			(void)c->ChannelName();
		}
	});
	for (int i = 0; i < 200; ++i) {
		connector->StartComponent(scheduler.get(), nullptr);
		connector->StopComponent();
	}
	connector->StartComponent(scheduler.get(), nullptr);
	const auto before = peer.record->FrameCount();
	driver->Raise(Frame(0x1FF));
	EXPECT_GT(peer.record->FrameCount(), before); // the bridge stands after the last start
	// Freed while the driver raises.
	connector->ShutdownEnvironment();
	connector.reset();
	controller.reset();
	for (int i = 0; i < 100; ++i)
		driver->Raise(Frame(0x101));
	stop.store(true);
	for (auto& t : threads)
		t.join();
}

} // namespace
