// The ECU's start and stop (when it follows the topology, its SOME/IP hosts) and what users send
// through it.

#include "ECUTriggeringSupport.h"
#include "StackSupport.h"

#include "Communication/ISignal.h"
#include "Communication/ISignalIPDU.h"
#include "Core/Numeric.h"
#include "Runtime/RuntimeTestSupport.h"
#include "Scripting/FunctionBlock.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace ECUTriggeringTest;

class ECUStart : public ::testing::Test {
protected:
	void SetUp() override {
		ecu = TestECU::New(app.get(), "E", Config::Active);
		channel = std::make_shared<TriggeringChannel>();
		channel->Initialize(app.get(), "CAN1");
	}
	// A connector on the channel with one port of a new triggering of the channel.
	std::shared_ptr<RecordingTriggering> NewLink(const std::string& id, bool link = true) {
		auto connector = TestSupport::TestConnector::New();
		connector->Initialize(app.get(), id);
		connector->AttachToChannel(channel, false);
		auto t = RecordingTriggering::New(app.get(), "T" + id, journal);
		auto port = NewPort(app.get(), "P" + id);
		t->AddPort(port, false);
		connector->AddPort(port, false);
		channel->Add(t);
		connectors.push_back(connector);
		if (link)
			ecu->Connectors()->Add(connector);
		return t;
	}

	std::shared_ptr<TaskApplication> app = TaskApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<HookJournal> journal = std::make_shared<HookJournal>();
	std::shared_ptr<TestECU> ecu;
	std::shared_ptr<TriggeringChannel> channel;
	std::vector<std::shared_ptr<TestSupport::TestConnector>> connectors;
};

TEST_F(ECUStart, EachStartUpdatesAndOnlyARunningECUFollowsTheTopology) {
	NewLink("C1");
	testsupport::LogCapture log;
	ecu->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(log.Tagged("ECU").front(), (Line{Level::Debug, "ECU", "Starting E ECU Component"}));
	EXPECT_EQ(journal->Applied().size(), 1u);
	ecu->StopComponent();

	auto t2 = NewLink("C2"); // linked while stopped: nothing runs
	EXPECT_EQ(journal->Applied().size(), 1u);
	t2->AddPort(NewPort(app.get(), "Extra"), false);
	EXPECT_EQ(journal->Calls().size(), 1u);

	ecu->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(journal->Applied().size(), 2u);
	NewLink("C3"); // linked while running: the update runs at once
	EXPECT_EQ(journal->Applied().size(), 3u);
	ecu->StopComponent();
	ecu->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(scheduler->OnStarted().Count(), 1u);
	ecu->StopComponent();
}

// A new stack (Disabled, then Active again) has nothing applied: every triggering is applied
// to it.
TEST_F(ECUStart, AModeCycleAppliesEverythingToTheNewStack) {
	auto t1 = NewLink("C1");
	auto t2 = NewLink("C2");
	ecu->StartComponent(scheduler.get(), nullptr);
	auto first = ecu->Stack();
	ecu->SetMode(Config::Disabled);
	EXPECT_EQ(ecu->Stack(), nullptr);
	journal->calls.clear();
	ecu->SetMode(Config::Active);
	auto second = ecu->Stack();
	ASSERT_NE(second, nullptr);
	EXPECT_NE(second, first);
	EXPECT_EQ(journal->Applied().size(), 2u);
	EXPECT_EQ(t1->lastStack, second);
	EXPECT_EQ(t2->lastStack, second);
	ecu->StopComponent();
}

TEST_F(ECUStart, SOMEIPHostsComeUpWhenTheSchedulerHasStarted) {
	auto failing = std::make_shared<TestHost>("H1", "link down");
	auto good = std::make_shared<TestHost>("H2");
	ecu->hosts = {failing, good};
	ecu->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(good->ups.load(), 0); // the scheduler has not started yet
	testsupport::LogCapture log;
	scheduler->OnStarted()();
	EXPECT_EQ(failing->ups.load(), 1);
	EXPECT_EQ(good->ups.load(), 1);
	EXPECT_EQ(log.Tagged("ECU"), (std::vector<Line>{{Level::Error, "ECU", "(E) SOME/IP Stack 'H1' IfUp failed: link down"}}));

	ecu->SuppressSOMEIPScheduler(true);
	scheduler->OnStarted()();
	EXPECT_EQ(good->ups.load(), 1);
	ecu->StopComponent();
}

TEST_F(ECUStart, AnECUStartedUnderARunningSchedulerBringsItsHostsUpAtOnce) {
	auto host = std::make_shared<TestHost>("H");
	ecu->hosts = {host};
	scheduler->StartComponent(scheduler.get(), nullptr);
	ecu->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(host->ups.load(), 1);
	ecu->StopComponent();
	scheduler->StopComponent();
}

class ECUSending : public ECUStart {
protected:
	template <typename T>
	std::shared_ptr<T> Keep(std::shared_ptr<T> object, const std::string& id,
	                        const std::shared_ptr<Core::ResolverObject>& parent = nullptr) {
		object->Initialize(app.get(), id);
		if (parent)
			parent->LinkChild(object);
		else
			app->Root()->LinkChild(object);
		kept.push_back(object);
		return object;
	}
	std::vector<std::shared_ptr<Core::ResolverObject>> kept;
};

TEST_F(ECUSending, SignalsGoIntoTheStackOrOnlyToTheEnvironment) {
	auto signal = Keep(Communication::ISignal::New({}), "Speed");
	auto processor = StackTest::JournalProcessor::New("Processor");
	ecu->Stack()->AddPointProcessor(processor);
	std::vector<std::shared_ptr<Runtime::Point>> environment;
	auto watch = ecu->OnPoint().Add([&](const std::shared_ptr<Runtime::Point>& p) { environment.push_back(p); });

	ecu->SetSignal(signal, Runtime::Value(Core::Numeric(5.0)));
	ASSERT_EQ(processor->Seen().size(), 1u);
	auto* point = dynamic_cast<Communication::ISignalPoint*>(processor->Seen().front().get());
	ASSERT_NE(point, nullptr);
	EXPECT_EQ(point->PointDirection(), Runtime::Point::Direction::Transmit);
	EXPECT_TRUE(point->Valid());
	ASSERT_TRUE(point->PhysicalValue().has_value());
	EXPECT_EQ(*point->PhysicalValue(), Runtime::Value(Core::Numeric(5.0)));
	EXPECT_EQ(environment.size(), 1u);

	ecu->SetSignal("Speed", std::nullopt);
	EXPECT_EQ(processor->Seen().size(), 2u);

	ecu->SetMode(Config::Disabled);
	ecu->SetSignal(signal, Runtime::Value(Core::Numeric(6.0)));
	EXPECT_EQ(processor->Seen().size(), 2u);
	EXPECT_EQ(environment.size(), 3u);
}

TEST_F(ECUSending, LookupsNameExactlyOneObjectOfTheirClass) {
	auto a = Keep(TestSupport::TestObject::New(), "A");
	auto b = Keep(TestSupport::TestObject::New(), "B");
	Keep(Communication::ISignal::New({}), "Twice", a);
	Keep(Communication::ISignal::New({}), "Twice", b);
	Keep(Communication::ISignalIPDU::New({}), "OnlyAPDU");
	try {
		ecu->SetSignal("Nope", Runtime::Value(Core::Numeric(1.0)));
		ADD_FAILURE();
	} catch (const Core::Resolver::ObjectNotFoundException& e) {
		EXPECT_STREQ(e.what(), "No objects were found which match Nope");
	}
	try {
		ecu->SetSignal("Twice", Runtime::Value(Core::Numeric(1.0)));
		ADD_FAILURE();
	} catch (const Core::Resolver::URIMatchesMultipleObjectsException& e) {
		EXPECT_STREQ(e.what(), "The given name is not fully qualified, multiple registered objects match Twice");
	}
	EXPECT_THROW(ecu->SetSignal("OnlyAPDU", Runtime::Value(Core::Numeric(1.0))), std::bad_cast);
	EXPECT_THROW(ecu->SendSignalGroup("OnlyAPDU"), std::bad_cast);
	EXPECT_THROW(ecu->TriggerIPDUSend("Twice"), std::bad_cast);
}

TEST_F(ECUSending, AnIPDUIsTriggeredWithAnEmptyPayload) {
	auto pdu = Keep(Communication::ISignalIPDU::New({}), "Frame1PDU");
	auto processor = StackTest::JournalProcessor::New("Processor");
	ecu->Stack()->AddPointProcessor(processor);
	ecu->TriggerIPDUSend("Frame1PDU");
	ASSERT_EQ(processor->Seen().size(), 1u);
	auto* point = dynamic_cast<Communication::ISignalIPDUPoint*>(processor->Seen().front().get());
	ASSERT_NE(point, nullptr);
	EXPECT_EQ(point->PointDirection(), Runtime::Point::Direction::Transmit);
	EXPECT_EQ(point->GetPayload().size(), 0u);
}

TEST_F(ECUSending, TransmittingFunctionBlocksRunWithTheECU) {
	auto first = Scripting::FunctionBlock::New();
	first->Initialize(app.get(), "FB1");
	auto second = Scripting::FunctionBlock::New();
	second->Initialize(app.get(), "FB2");
	ecu->AddTransmit(first);
	ecu->AddTransmit(second);
	std::set<std::string> members;
	for (auto& child : ecu->Transmits()->Children())
		members.insert(std::dynamic_pointer_cast<Core::ResolverObject>(child)->ID());
	EXPECT_EQ(members, (std::set<std::string>{"FB1", "FB2"}));
	ecu->StartComponent(scheduler.get(), nullptr);
	EXPECT_TRUE(first->Running());
	EXPECT_TRUE(second->Running());
	ecu->StopComponent();
	EXPECT_FALSE(first->Running());
}

} // namespace
