// The CAN bus under concurrent traffic and topology changes, and nodes that answer each other
// at once: no deadlock, no race (the sanitizer build runs the same tests) and a bounded stack.

#include "CANBusSupport.h"

#include "Communication/ISO11898/ISO11898_1Interface.h"
#include "Runtime/Scheduler.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace CANBus;
using namespace Communication::ISO11898;
using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kFramesPerThread = 2000;
#else
constexpr int kFramesPerThread = 20000;
#endif

// Runs body on a thread with a stack of the given size and waits for it.
void RunOnStack(std::size_t stackBytes, std::function<void()> body) {
	pthread_attr_t attr;
	ASSERT_EQ(pthread_attr_init(&attr), 0);
	ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
	pthread_t thread;
	auto run = [](void* arg) -> void* {
		(*static_cast<std::function<void()>*>(arg))();
		return nullptr;
	};
	ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attr);
}

using CANBusStressTest = BusFixture;

TEST_F(CANBusStressTest, SynchronousPingPongKeepsTheStackFlat) {
	auto channel = StartedChannel();
	auto a = channel->NewISO11898_1Interface();
	auto b = channel->NewISO11898_1Interface();
	constexpr uint32_t kExchanges = 100000;
	std::atomic<uint32_t> last{0};
	auto answer = [&last](ISO11898_1Interface* self) {
		return [&last, self](uint32_t id, FrameFormats, uint8_t, const Core::BytesView&) {
			last = id;
			if (id < kExchanges)
				self->L_Data_Request(id + 1, FrameFormats::ClassicalBase, 1, Core::BytesView("x", 1));
		};
	};
	auto ha = a->L_Data_Indication.Add(answer(a.get()));
	auto hb = b->L_Data_Indication.Add(answer(b.get()));
	RunOnStack(256 * 1024, [&] { a->L_Data_Request(1, FrameFormats::ClassicalBase, 1, Core::BytesView("x", 1)); });
	EXPECT_EQ(last.load(), kExchanges);
}

TEST_F(CANBusStressTest, ConcurrentTrafficRepliesAndTopologyChanges) {
	auto channel = StartedChannel();
	// A responder answers every frame of 0x100 with a frame of 0x200, from inside its ingress.
	auto responder = AddVoter(channel, "Responder");
	std::atomic<int> replies{0};
	std::weak_ptr<Communication::CANConnector> weakResponder = responder.connector;
	responder.connector->Ingress = Communication::Connector::IngressFunction([&, weakResponder](const Event& e) {
		auto* frame = Frames::InterfaceCast<Frames::CANFrame>(e.get());
		if (frame && frame->ArbID() == 0x100)
			if (auto self = weakResponder.lock()) {
				++replies;
				self->Egress(Frame(0x200));
			}
		return Action::Received;
	});
	std::atomic<int> thrown{0};
	auto thrower = AddVoter(channel, "Thrower");
	thrower.connector->Ingress = Communication::Connector::IngressFunction([&thrown](const Event&) -> Action {
		++thrown;
		throw std::runtime_error("no");
	});

	std::atomic<bool> stop{false};
	std::thread churn([&] {
		int n = 0;
		while (!stop.load()) {
			auto voter = AddVoter(channel, "Churn" + std::to_string(n++ % 4));
			std::this_thread::yield();
			voter.connector->AttachToChannel(nullptr, false);
		}
	});
	std::vector<std::thread> senders;
	std::vector<Voter> sources;
	for (int t = 0; t < 8; ++t)
		sources.push_back(AddVoter(channel, "Sender" + std::to_string(t)));
	for (int t = 0; t < 8; ++t)
		senders.emplace_back([&, t] {
			for (int i = 0; i < kFramesPerThread; ++i)
				sources[t].connector->Egress(Frame(0x100));
		});
	for (auto& s : senders)
		s.join();
	stop = true;
	churn.join();
	EXPECT_EQ(replies.load(), 8 * kFramesPerThread);
	EXPECT_GT(thrown.load(), 0);
	// Every sender saw every reply and acknowledgement of the others, never its own frames.
	EXPECT_EQ(sources[0].record->FrameCount(), static_cast<std::size_t>(7 * kFramesPerThread + 8 * kFramesPerThread));

	// Shut down while traffic flows: later submissions are refused quietly.
	std::atomic<bool> go{true};
	std::thread late([&] {
		while (go.load())
			sources[1].connector->Egress(Frame(0x300));
	});
	std::this_thread::sleep_for(5ms);
	channel->StopComponent();
	channel->ShutdownEnvironment();
	go = false;
	late.join();
	EXPECT_TRUE(channel->Connectors().empty());
	for (auto* v : {&responder, &thrower})
		v->connector->AttachToChannel(nullptr, false);
}

class CANBusQueuedStressTest : public BusFixture {
protected:
	void SetUp() override { realScheduler->Initialize(app.get(), "Scheduler"); }
	void TearDown() override { realScheduler->Stop(); }
	std::shared_ptr<Runtime::Scheduler> realScheduler = Runtime::Scheduler::New();
};

TEST_F(CANBusQueuedStressTest, SchedulerStopsMidTraffic) {
	auto channel = MakeChannel("Queued", true);
	realScheduler->AddComponent(channel);
	auto a = channel->NewISO11898_1Interface();
	auto b = channel->NewISO11898_1Interface();
	std::atomic<int> indications{0};
	auto hb = b->L_Data_Indication.Add([&](uint32_t id, FrameFormats, uint8_t, const Core::BytesView&) {
		++indications;
		b->L_Data_Request(id, FrameFormats::ClassicalBase, 0, Core::BytesView());
	});
	for (int run = 0; run < 3; ++run) {
		realScheduler->Start();
		std::vector<std::thread> senders;
		for (int t = 0; t < 4; ++t)
			senders.emplace_back([&] {
				for (int i = 0; i < 2000; ++i)
					a->L_Data_Request(0x10, FrameFormats::ClassicalBase, 0, Core::BytesView());
			});
		std::this_thread::sleep_for(2ms);
		realScheduler->Stop();
		for (auto& s : senders)
			s.join();
	}
	// The bus still works after the stops.
	const int before = indications.load();
	realScheduler->Start();
	a->L_Data_Request(0x11, FrameFormats::ClassicalBase, 0, Core::BytesView());
	const auto end = std::chrono::steady_clock::now() + 60s;
	while (indications.load() == before && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(1ms);
	EXPECT_GT(indications.load(), before);
	realScheduler->Stop();
	hb.reset();
	realScheduler->RemoveComponent(channel);
}

} // namespace
