// The point-processor stack: the two passes, controller binding, the per-thread dispatch order,
// confirmations, suppression, responses and the processor list.

#include "Communication/DataLinkPDUPoint.h"
#include "Frames/FramesTestSupport.h"
#include "StackSupport.h"
#include "support/LogCapture.h"
#include "support/TestController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using namespace StackTest;
using Communication::DataLinkPDUPoint;
using Line = testsupport::LogCapture::Line;

using FramesTest::ErrorOf;

TEST_F(StackFixture, TaggersComeBeforeConsumersAndLastGetsNothing) {
	auto journal = std::make_shared<Journal>();
	auto p1 = JournalProcessor::New("P1", Group::Consumer, journal);
	auto p2 = JournalProcessor::New("P2", Group::Tagger, journal);
	auto p3 = JournalProcessor::New("P3", Group::LAST, journal);
	for (auto& p : {p1, p2, p3})
		stack->AddPointProcessor(p);
	auto out = Watch(*stack);

	EXPECT_EQ(stack->SubmitPoint(ReceivedPoint()), Action::Ignored);
	EXPECT_EQ(journal->Calls(), (std::vector<std::string>{"P2", "P1"}));
	EXPECT_EQ(out->size(), 1u);

	p1->accept = true;
	EXPECT_EQ(stack->SubmitPoint(ReceivedPoint()), Action::Received);
	EXPECT_EQ(out->size(), 2u);
}

TEST_F(StackFixture, AProcessorBoundToAControllerSeesOnlyItsPoints) {
	auto a = TestSupport::TestController::New();
	auto b = TestSupport::TestController::New();
	auto boundToA = JournalProcessor::New("A");
	boundToA->SetController(a);
	auto unbound = JournalProcessor::New("free");
	auto boundToGone = JournalProcessor::New("gone");
	boundToGone->SetController(TestSupport::TestController::New());
	for (auto& p : {boundToA, unbound, boundToGone})
		stack->AddPointProcessor(p);

	auto fromA = ReceivedPoint(a);
	auto fromB = ReceivedPoint(b);
	auto fromNone = ReceivedPoint();
	for (auto* p : {&fromA, &fromB, &fromNone, &fromA})
		stack->SubmitPoint(*p);

	EXPECT_EQ(boundToA->Seen(), (std::vector<std::shared_ptr<Runtime::Point>>{fromA.Point(), fromA.Point()}));
	EXPECT_EQ(unbound->Seen().size(), 4u);
	EXPECT_TRUE(boundToGone->Seen().empty());
}

TEST_F(StackFixture, PointsSubmittedWhileOneIsSentOutFollowItInOrder) {
	auto processor = JournalProcessor::New("P");
	stack->AddPointProcessor(processor);
	auto p = ReceivedPoint();
	auto q1 = ReceivedPoint();
	auto q2 = ReceivedPoint();
	std::vector<std::shared_ptr<Runtime::Point>> out;
	std::size_t seenInHandler = 0;
	handles.push_back(stack->OnPoint().Add([&](const std::shared_ptr<Runtime::Point>& point) {
		out.push_back(point);
		if (point == p.Point()) {
			stack->SubmitPoint(q1);
			stack->SubmitPoint(q2);
			seenInHandler = processor->Seen().size();
		}
	}));
	stack->SubmitPoint(p);
	EXPECT_EQ(seenInHandler, 3u);
	EXPECT_EQ(out, (std::vector<std::shared_ptr<Runtime::Point>>{p.Point(), q1.Point(), q2.Point()}));
}

TEST_F(StackFixture, PointsLeftByAnAbortedDispatchGoOutFirstNextTime) {
	testsupport::LogCapture log;
	auto first = ReceivedPoint();
	auto queued = ReceivedPoint();
	auto second = ReceivedPoint();
	std::vector<std::shared_ptr<Runtime::Point>> out;
	handles.push_back(stack->OnPoint().Add([&](const std::shared_ptr<Runtime::Point>& point) {
		out.push_back(point);
		if (point == first.Point()) {
			stack->SubmitPoint(queued);
			throw 42; // no std::exception: it ends the dispatch
		}
	}));
	EXPECT_THROW(stack->SubmitPoint(first), int);
	EXPECT_EQ(out.size(), 1u);
	stack->SubmitPoint(second);
	EXPECT_EQ(out, (std::vector<std::shared_ptr<Runtime::Point>>{first.Point(), queued.Point(), second.Point()}));
	EXPECT_EQ(log.Tagged("Stack"), (std::vector<Line>{{Core::Logger::Level::Warning, "Stack",
	                                                   "Late dispatching 1 points that were left in the queue"}}));
}

TEST_F(StackFixture, APointFedIntoAnotherStackLeavesThroughThatStack) {
	auto other = NewStack("Other");
	auto outA = Watch(*stack);
	auto outB = Watch(*other);
	auto q = ReceivedPoint();
	handles.push_back(stack->OnPoint().Add([&](const std::shared_ptr<Runtime::Point>& point) {
		if (point != q.Point())
			other->SubmitPoint(q);
	}));
	auto p = ReceivedPoint();
	stack->SubmitPoint(p);
	EXPECT_EQ(*outA, (std::vector<std::shared_ptr<Runtime::Point>>{p.Point()}));
	EXPECT_EQ(*outB, (std::vector<std::shared_ptr<Runtime::Point>>{q.Point()}));
}

TEST_F(StackFixture, AProcessorsPointGoesThroughTheProcessorsAndOutBeforeItsOrigin) {
	auto journal = std::make_shared<Journal>();
	auto emitter = JournalProcessor::New("emitter", Group::Tagger, journal);
	auto consumer = JournalProcessor::New("consumer", Group::Consumer, journal);
	auto derived = ReceivedPoint();
	emitter->onSubmit = [&](const Consuming& point) {
		if (point.Point() != derived.Point())
			emitter->OnPoint()(derived);
	};
	stack->AddPointProcessor(emitter);
	stack->AddPointProcessor(consumer);
	auto out = Watch(*stack);
	auto origin = ReceivedPoint();
	stack->SubmitPoint(origin);
	EXPECT_EQ(journal->Calls(), (std::vector<std::string>{"emitter", "emitter", "consumer", "consumer"}));
	EXPECT_EQ(*out, (std::vector<std::shared_ptr<Runtime::Point>>{derived.Point(), origin.Point()}));
}

TEST_F(StackFixture, ATransmittedFrameIsMatchedToItsConfirmationOnce) {
	testsupport::LogCapture log;
	auto controller = TestSupport::TestController::New();
	auto frame = MakeFrame(Frames::FrameType::Ethernet);
	auto point = DataLinkPDUPoint::NewFromFrame(controller, frame, Direction::Transmit);
	stack->SubmitPoint(point);
	EXPECT_EQ(stack->PendingConfirmations(), 1u);

	auto out = Watch(*stack);
	auto confirmation = TestConfirmation::New(frame);
	EXPECT_EQ(stack->SubmitNetworkEvent(confirmation, controller), Action::Received);
	EXPECT_EQ(point->Confirmation(), confirmation);
	auto confirmationValue = point->GetAttribute(Runtime::FieldNames::Confirmation);
	EXPECT_EQ(confirmationValue.GetObject()->lock(), confirmation);
	ASSERT_EQ(out->size(), 1u); // the confirmation's event point
	EXPECT_TRUE(log.Tagged("Stack").empty());

	EXPECT_EQ(stack->SubmitNetworkEvent(confirmation, controller), Action::Ignored);
	EXPECT_EQ(log.Tagged("Stack"), (std::vector<Line>{{Core::Logger::Level::Debug, "Stack",
	                                                   "Received unexpected confirmation, ignoring"}}));
	EXPECT_EQ(out->size(), 2u);
}

TEST_F(StackFixture, ReceivedFramesAndDeadPointsLeaveNoEntries) {
	testsupport::LogCapture log;
	auto controller = TestSupport::TestController::New();
	EXPECT_EQ(stack->SubmitNetworkEvent(MakeFrame(Frames::FrameType::LIN), controller), Action::Ignored);
	EXPECT_EQ(stack->PendingConfirmations(), 0u);

	auto frame = MakeFrame(Frames::FrameType::LIN);
	stack->SubmitPoint(DataLinkPDUPoint::NewFromFrame(controller, frame, Direction::Transmit));
	// The point is gone: its confirmation matches nothing and says nothing.
	EXPECT_EQ(stack->SubmitNetworkEvent(TestConfirmation::New(frame), controller), Action::Ignored);
	EXPECT_EQ(stack->PendingConfirmations(), 0u);
	EXPECT_TRUE(log.Tagged("Stack").empty());
}

TEST_F(StackFixture, TheConfirmationTableKeepsItsBound) {
	testsupport::LogCapture log;
	stack->SetConfirmationBound(1000);
	std::vector<Consuming> alive;
	for (int i = 0; i < 1500; ++i) {
		alive.push_back(DataLinkPDUPoint::NewFromFrame(nullptr, MakeFrame(Frames::FrameType::LIN), Direction::Transmit));
		stack->SubmitPoint(alive.back());
	}
	EXPECT_EQ(stack->PendingConfirmations(), 1000u);
	EXPECT_EQ(log.Tagged("Stack").size(), 1u);
	// The newest stay: the last point's confirmation still matches.
	auto last = std::static_pointer_cast<DataLinkPDUPoint>(alive.back().Point());
	EXPECT_EQ(stack->SubmitNetworkEvent(TestConfirmation::New(last->Frame()), nullptr), Action::Received);

	alive.clear();
	for (int i = 0; i < 1000000; ++i) {
		stack->SubmitPoint(DataLinkPDUPoint::NewFromFrame(nullptr, MakeFrame(Frames::FrameType::LIN), Direction::Transmit));
		ASSERT_LE(stack->PendingConfirmations(), 1000u);
	}
	EXPECT_EQ(log.Tagged("Stack").size(), 1u);
}

TEST_F(StackFixture, AnEmptyEventIsRefusedWithItsText) {
	EXPECT_EQ(ErrorOf([&] { stack->SubmitNetworkEvent(nullptr, nullptr); }),
	          "Cannot create a DataLinkEventPoint with an empty Frames::NetworkEvent");
}

TEST_F(StackFixture, TheProcessorListRefusesDuplicatesAndCountsReleases) {
	auto processor = JournalProcessor::New("P");
	processor->Initialize(app.get(), "Decoder");
	stack->AddPointProcessor(processor);
	EXPECT_EQ(ErrorOf([&] { stack->AddPointProcessor(processor); }), "The PointProcessor is already present in the stack");
	stack->SubmitPoint(ReceivedPoint());
	EXPECT_EQ(processor->Seen().size(), 1u);
	EXPECT_EQ(stack->GetPointProcessorByID("Decoder"), processor);
	EXPECT_EQ(stack->GetPointProcessorByID("decoder"), nullptr);

	processor->IncrementUseCount();
	EXPECT_FALSE(stack->ReleasePointProcessor(processor));
	EXPECT_EQ(stack->GetPointProcessorByID("Decoder"), processor);
	EXPECT_TRUE(stack->ReleasePointProcessor(processor));
	EXPECT_EQ(stack->GetPointProcessorByID("Decoder"), nullptr);
	EXPECT_FALSE(stack->RemovePointProcessor(processor));
	EXPECT_FALSE(stack->RemovePointProcessor(nullptr));

	// A removed processor's points no longer pass through the stack.
	auto out = Watch(*stack);
	processor->OnPoint()(ReceivedPoint());
	EXPECT_TRUE(out->empty());
}

TEST_F(StackFixture, SuppressionHoldsSubmittersBack) {
	auto processor = JournalProcessor::New("P");
	stack->AddPointProcessor(processor);
	stack->SuppressConfigurationUpdates();
	EXPECT_EQ(processor->suppressions.load(), 1);
	EXPECT_EQ(ErrorOf([&] { stack->SuppressConfigurationUpdates(); }), "Configuration updates are already suppressed");
	auto late = JournalProcessor::New("late");
	stack->AddPointProcessor(late);
	EXPECT_EQ(late->suppressions.load(), 1);

	std::atomic<bool> returned{false};
	std::thread submitter([&] {
		stack->SubmitPoint(ReceivedPoint());
		returned = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(returned.load());
	EXPECT_TRUE(processor->Seen().empty());
	stack->UnsuppressConfigurationUpdates();
	submitter.join();
	EXPECT_EQ(processor->Seen().size(), 1u);
	EXPECT_EQ(processor->unsuppressions.load(), 1);
	EXPECT_EQ(ErrorOf([&] { stack->UnsuppressConfigurationUpdates(); }), "Configuration updates were not suppressed");
}

TEST_F(StackFixture, OneBestHandlerAnswersAResponse) {
	auto first = JournalProcessor::New("first");
	auto second = JournalProcessor::New("second");
	stack->AddPointProcessor(first);
	stack->AddPointProcessor(second);
	auto out = Watch(*stack);
	auto point = ReceivedPoint();
	EXPECT_EQ(ErrorOf([&] { stack->SubmitPointAndGetResponse(point, 1); }),
	          "No active PointProcessors can handle the submitted point");

	first->handler = second->handler = Communication::PointProcessor::HandlerPriority::Normal;
	EXPECT_EQ(ErrorOf([&] { stack->SubmitPointAndGetResponse(point, 1); }),
	          "Multiple active PointProcessors can handle the submitted point with the same priority");

	second->handler = Communication::PointProcessor::HandlerPriority::NoHandler;
	EXPECT_EQ(stack->SubmitPointAndGetResponse(point, 5), nullptr);
	EXPECT_TRUE(out->empty());
	auto response = ReceivedPoint();
	first->respond = [&](const Consuming&) { return response.Point(); };
	EXPECT_EQ(stack->SubmitPointAndGetResponse(point, Communication::Stack::NoDeadline), response.Point());
	EXPECT_EQ(first->lastTimeout.load(), Communication::Stack::NoDeadline);
	EXPECT_EQ(*out, (std::vector<std::shared_ptr<Runtime::Point>>{point.Point()}));
	EXPECT_TRUE(first->Seen().empty());
}

TEST_F(StackFixture, ABlockedResponseDoesNotBlockChangesOfTheList) {
	auto handler = JournalProcessor::New("handler");
	handler->handler = Communication::PointProcessor::HandlerPriority::Normal;
	std::promise<void> entered, release;
	auto released = release.get_future().share();
	handler->respond = [&](const Consuming&) {
		entered.set_value();
		released.wait();
		return std::shared_ptr<Runtime::Point>();
	};
	stack->AddPointProcessor(handler);
	auto waiting = std::async(std::launch::async, [&] { return stack->SubmitPointAndGetResponse(ReceivedPoint(), 1); });
	entered.get_future().wait();
	auto added = JournalProcessor::New("added");
	stack->AddPointProcessor(added);
	EXPECT_TRUE(stack->RemovePointProcessor(added));
	release.set_value();
	EXPECT_EQ(waiting.get(), nullptr);
}

TEST_F(StackFixture, AnInitialisedStackStampsPointsWithoutATimestamp) {
	auto scheduler = TestSupport::TestScheduler::New();
	stack->InitializeEnvironment(scheduler.get(), nullptr);
	auto unstamped = ReceivedPoint(nullptr, MakeFrame(Frames::FrameType::LIN, {}, 0));
	auto stamped = ReceivedPoint(nullptr, MakeFrame(Frames::FrameType::LIN, {}, 42));
	stack->SubmitPoint(unstamped);
	stack->SubmitPoint(stamped);
	EXPECT_EQ(unstamped->Timestamp(), scheduler->Now());
	EXPECT_EQ(stamped->Timestamp().NanosSince1Jan2007().count(), 42);
	stack->ShutdownEnvironment();
}

} // namespace
