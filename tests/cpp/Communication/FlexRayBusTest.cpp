// The FlexRay channel and cluster: traffic passes unchanged and unconfirmed, a source's events
// reach both channels, and a cluster of queued channels with discovery on many threads holds
// under load (the sanitizer build runs the same test).

#include "CANBusSupport.h"
#include "FlexRayLINBusSupport.h"
#include "Communication/FlexRayChannel.h"
#include "Communication/FlexRayCluster.h"
#include "Communication/FlexRayConnector.h"
#include "Communication/FlexRayController.h"
#include "Communication/FlexRayDataLinkPDUPoint.h"
#include "Communication/FlexRayDiscoveryProcessor.h"
#include "Communication/FlexRayBufferUpdatePoint.h"
#include "Communication/ECU.h"
#include "Frames/FlexRayTransmitBufferUpdate.h"
#include "support/LogCapture.h"
#include "Frames/FlexRayFrameBuilder.h"
#include "Runtime/Scheduler.h"
#include "support/TestPhysicalConnector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Action = Communication::Connector::IngressActions;
using Event = std::shared_ptr<Frames::NetworkEvent>;
using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kEventsPerSource = 20000;
#else
constexpr uint32_t kEventsPerSource = 500000;
#endif

std::shared_ptr<Frames::FlexRayFrameBuilder> Slot(uint16_t slot, Frames::FlexRayChannel channel = Frames::FlexRayChannel::A) {
	auto frame = std::make_shared<Frames::FlexRayFrameBuilder>();
	frame->SetSlotID(slot).SetChannel(channel).SetCycle(static_cast<uint8_t>(slot & 63));
	return frame;
}

class FlexRayBusTest : public CANBus::BusFixture {
protected:
	std::shared_ptr<Communication::FlexRayChannel> MakeFlexRay(const std::string& id, bool offload = false) {
		Communication::FlexRayChannel::Configuration config;
		config.mutable_channelbase()->set_offloadprocessing(offload);
		auto channel = Communication::FlexRayChannel::New(config);
		channel->Initialize(app.get(), id);
		return channel;
	}
	std::shared_ptr<Communication::FlexRayConnector> Voter(const std::shared_ptr<Communication::Channel>& channel,
	                                          const std::string& id, Action vote, std::vector<Event>& seen) {
		return FlexRayLINBus::Voter<Communication::FlexRayConnector>(app.get(), scheduler.get(), channel, id, vote, seen);
	}
};

TEST_F(FlexRayBusTest, TrafficPassesAsSubmittedAndIsNeverConfirmed) {
	auto channel = MakeFlexRay("FR1");
	channel->StartComponent(scheduler.get(), nullptr);
	for (auto vote : {Action::Received, Action::Forwarded, Action::Ignored, Action::Rejected}) {
		std::vector<Event> bySender, byPeer;
		auto sender = Voter(channel, "Sender", Action::Received, bySender);
		auto peer = Voter(channel, "Peer", vote, byPeer);
		auto frame = Slot(12);
		EXPECT_EQ(sender->EgressImmediate(frame), vote == Action::Received ? Action::Received : vote);
		EXPECT_EQ(byPeer, std::vector<Event>{frame}); // the object itself
		EXPECT_TRUE(bySender.empty());                 // no confirmation, whatever the vote
		EXPECT_EQ(channel->MeasurePercentOfSecond(frame), 0.0f);
		sender->AttachToChannel(nullptr, false);
		peer->AttachToChannel(nullptr, false);
	}
	EXPECT_EQ(channel->TotalTraffic(), 4u);
}

TEST_F(FlexRayBusTest, ASourcesEventReachesBothChannels) {
	auto cluster = Communication::FlexRayCluster::New();
	cluster->Initialize(app.get(), "FlexRay Cluster");
	std::vector<Event> seenA, seenB;
	auto a = MakeFlexRay("A");
	auto b = MakeFlexRay("B");
	cluster->AddChannel(a);
	cluster->AddChannel(b);
	auto nodeA = Voter(a, "On A", Action::Received, seenA);
	auto nodeB = Voter(b, "On B", Action::Received, seenB);
	cluster->StartComponent(scheduler.get(), nullptr);
	auto physical = TestSupport::TestPhysicalConnector::New();
	physical->Initialize(app.get(), "Source");
	cluster->NotifyOfConnectorAddition(physical);
	cluster->EnqueueToChannels(Slot(5, Frames::FlexRayChannel::B));
	ASSERT_EQ(seenA.size(), 1u);
	ASSERT_EQ(seenB.size(), 1u);
	for (auto* seen : {&seenA, &seenB})
		EXPECT_EQ(Frames::InterfaceCast<Frames::FlexRayFrame>((*seen)[0])->GetSlotID(), 5);
	nodeA->AttachToChannel(nullptr, false);
	nodeB->AttachToChannel(nullptr, false);
}

// A transmission of an ECU's stack: the buffer-update point reaches the controller as a
// transmit-buffer update, which the channel carries to the other nodes and the simulated CC
// records.
TEST_F(FlexRayBusTest, AnECUsBufferUpdateReachesTheBusAndTheSimulatedCC) {
	auto channel = MakeFlexRay("FR1");
	std::vector<Event> seen;
	auto peer = Voter(channel, "Peer", Action::Received, seen);
	morvadelle::tarqo::rpc::Communication::ECU config;
	config.set_mode(morvadelle::tarqo::rpc::Communication::Active);
	auto ecu = Communication::ECU::New(config);
	ecu->Initialize(app.get(), "Gateway");
	auto [controller, connector] = ecu->ConnectToChannel(channel, false);
	channel->InitializeEnvironment(scheduler.get(), nullptr);
	channel->StartComponent(scheduler.get(), nullptr);

	testsupport::LogCapture log;
	auto point = Communication::FlexRayBufferUpdatePoint::New(
	    controller, {}, Core::BytesView::Owning({1, 2, 3, 4}), 0, 4,
	    uint8_t(Frames::FlexRayTransmitBufferUpdate::Mode::Continuous), 12, false, false, false, false, false);
	ecu->SubmitPoint(point.Point());
	ASSERT_EQ(seen.size(), 1u);
	auto update = Frames::InterfaceCast<Frames::FlexRayTransmitBufferUpdate>(seen[0]);
	ASSERT_TRUE(update);
	EXPECT_EQ(update->SlotID(), 12);
	EXPECT_EQ(update->Data().ToVector(), (std::vector<uint8_t>{1, 2, 3, 4}));
	EXPECT_EQ(log.Tagged("FlexRay Controller"),
	          (std::vector<testsupport::LogCapture::Line>{
	              {Core::Logger::Level::Output, "FlexRay Controller", "Gateway FR1 Controller begins simulation for 0|4"}}));
	channel->StopComponent();
	channel->ShutdownEnvironment();
	peer->AttachToChannel(nullptr, false);
}

class FlexRayBusStressTest : public FlexRayBusTest {
protected:
	void SetUp() override { realScheduler->Initialize(app.get(), "Scheduler"); }
	void TearDown() override { realScheduler->Stop(); }
	std::shared_ptr<Runtime::Scheduler> realScheduler = Runtime::Scheduler::New();
};

TEST_F(FlexRayBusStressTest, QueuedChannelsAndDiscoveryOnManyThreads) {
	auto cluster = Communication::FlexRayCluster::New();
	cluster->Initialize(app.get(), "FlexRay Cluster");
	auto processor = Communication::FlexRayDiscoveryProcessor::New();
	processor->Initialize(app.get(), "Discovery");
	std::vector<std::shared_ptr<Communication::FlexRayChannel>> channels;
	std::vector<std::shared_ptr<Communication::Connector>> connectors;
	std::vector<std::shared_ptr<Communication::Controller>> controllers;
	std::atomic<uint64_t> received{0}, tagged{0}, enqueued{0};
	std::vector<Core::CallbackHandle> handles;
	for (const char* id : {"FR A", "FR B"}) {
		auto channel = MakeFlexRay(id, true);
		cluster->AddChannel(channel);
		channels.push_back(channel);
		auto [controller, connector] = channel->NewAttachedController(std::string(id) + " Node", false);
		connectors.push_back(connector);
		controllers.push_back(controller);
		// The node's stack: every frame becomes a point that discovery tags.
		std::weak_ptr<Communication::Controller> weak = controller;
		auto handle = controller->OnEvent().Add([&, weak](const Event& event) {
			auto frame = Frames::InterfaceCast<Frames::FlexRayFrame>(event);
			if (auto owner = weak.lock(); frame && owner) {
				auto point = Communication::FlexRayDataLinkPDUPoint::New(owner, frame);
				tagged += processor->SubmitPoint(point);
			}
			received.fetch_add(1, std::memory_order_release);
			return Action::Received;
		});
		handles.push_back(std::move(handle));
	}
	realScheduler->AddComponent(cluster);
	realScheduler->Start();

	std::atomic<bool> done{false};
	std::vector<std::thread> threads;
	for (int s = 0; s < 2; ++s)
		threads.emplace_back([&, s] {
			auto physical = TestSupport::TestPhysicalConnector::New();
			physical->Initialize(app.get(), "Source " + std::to_string(s));
			cluster->NotifyOfConnectorAddition(physical);
			for (uint32_t i = 0; i < kEventsPerSource; ++i) {
				// Stay well inside the two queues.
				const auto giveUp = std::chrono::steady_clock::now() + 60s;
				while (enqueued.load() > received.load(std::memory_order_acquire) + 8000 &&
				       std::chrono::steady_clock::now() < giveUp)
					std::this_thread::yield();
				enqueued += 2;
				cluster->EnqueueToChannels(Slot(static_cast<uint16_t>(i % 2000), i % 3 ? Frames::FlexRayChannel::A
				                                                                     : Frames::FlexRayChannel::B));
			}
		});
	auto controller = std::static_pointer_cast<Communication::FlexRayConnector>(connectors[0])->FlexRayController();
	ASSERT_TRUE(controller);
	for (int t = 0; t < 8; ++t)
		threads.emplace_back([&, t] {
			for (uint32_t i = 0; !done.load() || i < 1000; ++i) {
				auto point = Communication::FlexRayDataLinkPDUPoint::New(controller, Slot(static_cast<uint16_t>((i * 7 + t) % 3000)));
				processor->SubmitPoint(point);
				if (i % 4096 == 0)
					std::this_thread::yield();
			}
		});
	for (int s = 0; s < 2; ++s)
		threads[s].join();
	const auto deadline = std::chrono::steady_clock::now() + 120s;
	while (received.load() < 4 * kEventsPerSource && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(1ms);
	done = true;
	for (std::size_t t = 2; t < threads.size(); ++t)
		threads[t].join();
	realScheduler->Stop();
	handles.clear();

	uint64_t total = 0;
	for (auto& channel : channels)
		total += channel->TotalTraffic();
	EXPECT_EQ(total, 4 * kEventsPerSource); // every event on both channels, none dropped
	EXPECT_EQ(received.load(), 4 * kEventsPerSource);
	EXPECT_EQ(tagged.load(), received.load());
	EXPECT_LE(processor->FrameCount(), 6000u); // 3000 slots on A, at most 2000 on B
	for (auto& connector : connectors)
		connector->AttachToChannel(nullptr, false);
	realScheduler->RemoveComponent(cluster);
}

} // namespace
