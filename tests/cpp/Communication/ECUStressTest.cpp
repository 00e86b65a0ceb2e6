// Controllers raising traffic on several threads while others switch the ECU's modes, link and
// unlink controllers and add and release processors. Meant for the thread sanitizer too: set
// TARQO_STRESS_SECONDS to run for that long instead of a fixed number of rounds.

#include "Communication/DataLinkPDUPoint.h"
#include "Communication/ECU.h"
#include "Core/ResolverCollection.h"
#include "StackSupport.h"
#include "support/TestController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace StackTest;
namespace Config = morvadelle::tarqo::rpc::Communication;

// Runs `round` until the rounds or the seconds of TARQO_STRESS_SECONDS are done.
template <typename F>
void Repeat(int rounds, F&& round) {
	const char* seconds = std::getenv("TARQO_STRESS_SECONDS");
	if (!seconds) {
		for (int i = 0; i < rounds; ++i)
			round(i);
		return;
	}
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(seconds));
	for (int i = 0; std::chrono::steady_clock::now() < end; ++i)
		round(i);
}

TEST_F(StackFixture, ECUTrafficSurvivesModeAndTopologyChangesOnOtherThreads) {
	Config::ECU config;
	config.set_mode(Config::Active);
	auto ecu = Communication::ECU::New(config);
	ecu->Initialize(app.get(), "Gateway");
	std::vector<std::shared_ptr<TestSupport::TestController>> controllers;
	for (int i = 0; i < 4; ++i) {
		auto c = TestSupport::TestController::New();
		c->Initialize(app.get(), "C" + std::to_string(i));
		ecu->Controllers()->Add(c);
		controllers.push_back(c);
	}
	std::atomic<int> wrongErrors{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&, t] {
			auto& controller = *controllers[t];
			Repeat(3000, [&](int i) {
				try {
					switch (i % 4) {
					case 0:
						controller.ObserveEvent(MakeFrame(Frames::FrameType::LIN));
						break;
					case 1: {
						auto frame = MakeFrame(Frames::FrameType::Ethernet);
						ecu->SubmitPoint(Communication::DataLinkPDUPoint::NewFromFrame(controllers[t], frame,
						                                                              Direction::Transmit)
						                     .Point());
						controller.ObserveEvent(TestConfirmation::New(frame));
						break;
					}
					case 2:
						controller.ObserveEvent(nullptr);
						break;
					default:
						controller.ObserveEvent(MakeFrame(Frames::FrameType::Unknown));
					}
				} catch (const std::runtime_error& e) {
					if (std::string(e.what()) != "Cannot create a DataLinkEventPoint with an empty Frames::NetworkEvent")
						++wrongErrors;
				}
			});
		});
	threads.emplace_back([&] {
		Repeat(300, [&](int i) { ecu->SetMode(static_cast<Config::ECUMode>(i % 3)); });
	});
	threads.emplace_back([&] {
		auto extra = TestSupport::TestController::New();
		extra->Initialize(app.get(), "Extra");
		Repeat(300, [&](int) {
			ecu->Controllers()->Add(extra);
			ecu->Controllers()->Remove(extra);
		});
	});
	threads.emplace_back([&] {
		Repeat(300, [&](int i) {
			if (auto s = ecu->Stack()) {
				auto processor = JournalProcessor::New("P" + std::to_string(i), i % 2 ? Group::Tagger : Group::Consumer);
				s->AddPointProcessor(processor);
				s->ReleasePointProcessor(processor);
			}
		});
	});
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(wrongErrors.load(), 0);

	// Afterwards traffic reaches exactly the current stack, and no removed one.
	ecu->SetMode(Config::Disabled);
	ecu->SetMode(Config::Active);
	auto current = ecu->Stack();
	auto processor = JournalProcessor::New("last");
	current->AddPointProcessor(processor);
	for (auto& c : controllers)
		c->ObserveEvent(MakeFrame(Frames::FrameType::LIN));
	EXPECT_EQ(processor->Seen().size(), controllers.size());
	for (auto& c : controllers)
		EXPECT_EQ(c->configured.back(), current);
}

TEST_F(StackFixture, ProcessorsEmittingOnTheirOwnThreadsWhileTheListChanges) {
	auto emitter = JournalProcessor::New("emitter", Group::Tagger);
	stack->AddPointProcessor(emitter);
	std::atomic<uint64_t> out{0};
	handles.push_back(stack->OnPoint().Add([&](const std::shared_ptr<Runtime::Point>&) { ++out; }));
	std::atomic<bool> done{false};
	std::thread emitting([&] {
		while (!done.load())
			emitter->OnPoint()(ReceivedPoint());
	});
	Repeat(2000, [&](int i) {
		auto other = JournalProcessor::New("other", i % 2 ? Group::Tagger : Group::Consumer);
		stack->AddPointProcessor(other);
		stack->SubmitPoint(ReceivedPoint());
		EXPECT_TRUE(stack->RemovePointProcessor(other));
		if (i % 100 == 0) {
			EXPECT_TRUE(stack->RemovePointProcessor(emitter));
			stack->AddPointProcessor(emitter);
		}
	});
	done = true;
	emitting.join();
	EXPECT_GE(out.load(), 2000u);
}

} // namespace
