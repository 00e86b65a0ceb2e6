// The CAN channel in queued mode: the bounded lock-free queue, its rate-limited drop lines, and
// the one drain thread per channel under a running scheduler.

#include "CANBusSupport.h"

#include "support/LogCapture.h"

#include "Runtime/Scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <thread>

namespace {

using namespace CANBus;
using testsupport::LogCapture;
using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kOrderedFrames = 100000;
#else
constexpr uint32_t kOrderedFrames = 1000000;
#endif

std::vector<LogCapture::Line> DropLines(const LogCapture& log) {
	auto lines = log.Tagged("Channel");
	std::erase_if(lines, [](const auto& l) { return !l.message.starts_with("Dropped "); });
	return lines;
}

using CANChannelQueueTest = BusFixture;

// The test scheduler runs no thread: nothing drains the queue.
TEST_F(CANChannelQueueTest, OneProducerFillsExactlyTheQueueThenDropsAtMostEveryFiveSeconds) {
	LogCapture log;
	auto channel = StartedChannel("CAN1", true);
	auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
	Base(*channel).UseClock([&now] { return now; });
	auto frame = Frame();
	for (std::size_t i = 0; i < Communication::ChannelDetail::SubmissionQueue::Capacity; ++i)
		channel->EnqueueEvent(frame, nullptr);
	EXPECT_TRUE(DropLines(log).empty());
	EXPECT_EQ(ReadChildSignal(*channel, "Pending Traffic", *scheduler), 16384u);

	channel->EnqueueEvent(frame, nullptr); // the first drop is reported at once
	now += 4999999999ns;
	channel->EnqueueEvent(frame, nullptr); // only counted
	now += 1ns;
	channel->EnqueueEvent(frame, nullptr); // 5 s after the last line
	const auto line = [](const char* text) { return LogCapture::Line{Core::Logger::Level::Warning, "Channel", text}; };
	EXPECT_EQ(DropLines(log), (std::vector<LogCapture::Line>{line("Dropped 1 frames on CAN1 (queue size 16384)"),
	                                                         line("Dropped 2 frames on CAN1 (queue size 16384)")}));
	// Nothing was submitted: the channel has seen no traffic.
	EXPECT_EQ(channel->TotalTraffic(), 0u);
}

TEST_F(CANChannelQueueTest, StoppedQueuedChannelDropsSilently) {
	LogCapture log;
	auto channel = MakeChannel("CAN1", true);
	channel->EnqueueEvent(Frame(), nullptr);
	EXPECT_TRUE(DropLines(log).empty());
}

// The threads of this process named name.
int ThreadsNamed(const std::string& name) {
	int count = 0;
	if (DIR* dir = opendir("/proc/self/task")) {
		while (auto* entry = readdir(dir)) {
			std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
			std::string text;
			if (std::getline(comm, text) && text == name)
				++count;
		}
		closedir(dir);
	}
	return count;
}

// Waits (bounded generously) until the condition holds.
template <typename F>
bool Eventually(F condition, std::chrono::seconds limit = 60s) {
	const auto end = std::chrono::steady_clock::now() + limit;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(1ms);
	}
	return true;
}

class CANChannelDrainTest : public BusFixture {
protected:
	void SetUp() override { realScheduler->Initialize(app.get(), "Scheduler"); }
	void TearDown() override { realScheduler->Stop(); }

	std::shared_ptr<Runtime::Scheduler> realScheduler = Runtime::Scheduler::New();
};

TEST_F(CANChannelDrainTest, FramesOfOneProducerArriveInOrderThroughOneDrainer) {
	auto channel = MakeChannel("Drained", true);
	realScheduler->AddComponent(channel);
	auto sink = Communication::CANConnector::New();
	sink->Initialize(app.get(), "Sink");
	std::atomic<uint32_t> received{0};
	std::atomic<bool> ordered{true};
	sink->Ingress = Communication::Connector::IngressFunction([&](const Event& e) {
		if (auto* frame = Frames::InterfaceCast<Frames::CANFrame>(e.get())) {
			if (frame->ArbID() != received.load(std::memory_order_relaxed))
				ordered = false;
			received.fetch_add(1, std::memory_order_release);
		}
		return Action::Received;
	});
	sink->AttachToChannel(channel, false);
	realScheduler->Start();
	// A restart under the running scheduler keeps the one drain thread.
	channel->StopComponent();
	channel->StartComponent(realScheduler.get(), nullptr);
	ASSERT_TRUE(Eventually([] { return ThreadsNamed("Drained") == 1; }));

	for (uint32_t i = 0; i < kOrderedFrames; ++i) {
		// Stay well inside the queue (the acknowledgements share it).
		while (i - received.load(std::memory_order_acquire) > 4000)
			std::this_thread::yield();
		channel->EnqueueEvent(Frame(i & 0x1FFFFFFF, 8, true), nullptr);
	}
	ASSERT_TRUE(Eventually([&] { return received.load() == kOrderedFrames; }));
	EXPECT_TRUE(ordered.load());
	EXPECT_EQ(ThreadsNamed("Drained"), 1);
	sink->AttachToChannel(nullptr, false);
}

TEST_F(CANChannelDrainTest, AChannelFreedUnderARunningSchedulerIsLeftAlone) {
	realScheduler->Start();
	{
		auto channel = MakeChannel("Freed", true);
		channel->StartComponent(realScheduler.get(), nullptr);
		ASSERT_TRUE(Eventually([] { return ThreadsNamed("Freed") == 1; }));
		for (int i = 0; i < 1000; ++i)
			channel->EnqueueEvent(Frame(), nullptr);
	}
	// The drain thread ends without touching the freed channel.
	EXPECT_TRUE(Eventually([] { return ThreadsNamed("Freed") == 0; }));
}

} // namespace
