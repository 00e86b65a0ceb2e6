#include "Runtime/Component.h"

#include "ComponentSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>

using TestSupport::Journal;
using TestSupport::RecordingComponent;
using Entries = std::vector<std::string>;
using Level = Core::Logger::Level;

namespace {

// The component code never dereferences the scheduler or the environment.
Runtime::Scheduler* const kScheduler = reinterpret_cast<Runtime::Scheduler*>(uintptr_t{0x1000});
Runtime::Scheduler* const kOtherScheduler = reinterpret_cast<Runtime::Scheduler*>(uintptr_t{0x2000});
Runtime::Environment* const kEnvironment = reinterpret_cast<Runtime::Environment*>(uintptr_t{0x3000});

class ComponentTree : public ::testing::Test {
protected:
	std::shared_ptr<RecordingComponent> Make(const std::string& name) {
		return RecordingComponent::Make(*app, journal, name);
	}
	// A parent "P" with children "1" to "n".
	void Build(int n) {
		parent = Make("P");
		for (int i = 1; i <= n; ++i) {
			children.push_back(Make(std::to_string(i)));
			parent->AddComponent(children.back());
		}
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Journal> journal = std::make_shared<Journal>();
	std::shared_ptr<RecordingComponent> parent;
	std::vector<std::shared_ptr<RecordingComponent>> children;
};

TEST_F(ComponentTree, LifeCycleRunsParentFirstUpAndChildrenLastFirstDown) {
	Build(2);
	parent->StartComponent(kScheduler, kEnvironment);
	EXPECT_EQ(journal->Take(), (Entries{"init P", "init 1", "init 2", "start P", "start 1", "start 2"}));
	EXPECT_TRUE(parent->Initialized());
	EXPECT_TRUE(children[1]->Running());
	EXPECT_EQ(children[0]->GetScheduler(), kScheduler);
	EXPECT_EQ(children[0]->GetEnvironment(), kEnvironment);

	parent->StartComponent(nullptr, nullptr);
	parent->InitializeEnvironment(kOtherScheduler, nullptr);
	EXPECT_TRUE(journal->Take().empty());
	EXPECT_EQ(parent->GetScheduler(), kScheduler);

	parent->StopComponent();
	parent->StopComponent();
	EXPECT_EQ(journal->Take(), (Entries{"stop P", "stop 2", "stop 1"}));
	parent->StartComponent(nullptr, nullptr);
	journal->Take();
	// Shutting down a running tree stops it first.
	parent->ShutdownEnvironment();
	EXPECT_EQ(journal->Take(), (Entries{"stop P", "stop 2", "stop 1", "shutdown P", "shutdown 2", "shutdown 1"}));
	EXPECT_FALSE(parent->Initialized());
	EXPECT_FALSE(children[0]->Running());
	// Shutting down keeps the pointers of the last initialisation.
	EXPECT_EQ(children[0]->GetScheduler(), kScheduler);
}

TEST_F(ComponentTree, SchedulerIsRequired) {
	auto component = Make("C");
	for (auto call : {+[](Runtime::Component& c) { c.InitializeEnvironment(nullptr, kEnvironment); },
	                  +[](Runtime::Component& c) { c.StartComponent(nullptr, nullptr); }}) {
		EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { call(*component); }),
		          "The component cannot be initialized without a scheduler");
		EXPECT_FALSE(component->Initialized());
		EXPECT_FALSE(component->Running());
	}
	EXPECT_TRUE(journal->Take().empty());
}

// Five children; the third fails in one of the hooks on the way up.
TEST_F(ComponentTree, FailureRollsBackInReverseOrder) {
	struct Case {
		const char* hook;
		Entries expected;
	};
	const Case cases[] = {
	    {"init",
	     {"init P", "init 1", "init 2", "init 3", "shutdown 2", "shutdown 1", "shutdown P"}},
	    {"start",
	     {"init P", "init 1", "init 2", "init 3", "init 4", "init 5", "start P", "start 1", "start 2", "start 3",
	      "stop 2", "stop 1", "stop P", "shutdown P", "shutdown 5", "shutdown 4", "shutdown 3", "shutdown 2",
	      "shutdown 1"}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.hook);
		children.clear();
		Build(5);
		children[2]->failing = {c.hook};
		EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { parent->StartComponent(kScheduler, kEnvironment); }),
		          std::string(c.hook) + " 3 failed");
		EXPECT_EQ(journal->Take(), c.expected);
		for (auto* component : {static_cast<RecordingComponent*>(parent.get()), children[0].get(), children[2].get(),
		                        children[4].get()}) {
			EXPECT_FALSE(component->Initialized());
			EXPECT_FALSE(component->Running());
		}
		// A failed initialisation restores the pointers of before the call; a failed start keeps
		// those of the initialisation it did.
		EXPECT_EQ(parent->GetScheduler(), c.hook == std::string("init") ? nullptr : kScheduler);
	}
}

TEST_F(ComponentTree, FailingRollBackStepIsLoggedAndTheOthersStillRun) {
	testsupport::LogCapture log;
	Build(3);
	children[2]->failing = {"init"};
	children[1]->failing = {"shutdown"};
	EXPECT_THROW(parent->InitializeEnvironment(kScheduler, nullptr), std::runtime_error);
	EXPECT_EQ(journal->Take(), (Entries{"init P", "init 1", "init 2", "init 3", "shutdown 2", "shutdown 1", "shutdown P"}));
	EXPECT_EQ(log.Tagged("Component"),
	          (std::vector<testsupport::LogCapture::Line>{
	              {Level::Error, "Component", "Failed to shut down component 2: shutdown 2 failed"}}));
	EXPECT_EQ(log.Tagged("Rollback"),
	          (std::vector<testsupport::LogCapture::Line>{
	              {Level::Warning, "Rollback",
	               "Failed to shut down a child component's environment while rolling back environment initialize: "
	               "shutdown 2 failed"}}));
}

TEST_F(ComponentTree, StopAndShutdownVisitEveryChildAndReportTheFirstError) {
	testsupport::LogCapture log;
	Build(3);
	parent->StartComponent(kScheduler, nullptr);
	journal->Take();
	children[1]->failing = {"stop", "shutdown"};
	children[0]->failing = {"stop"};
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { parent->StopComponent(); }), "stop 2 failed");
	EXPECT_EQ(journal->Take(), (Entries{"stop P", "stop 3", "stop 2", "stop 1"}));
	EXPECT_FALSE(children[1]->Running());
	EXPECT_EQ(log.Tagged("Component").size(), 2u);

	// The shutdown hook's own error wins over its children's.
	parent->failing = {"shutdown"};
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { parent->ShutdownEnvironment(); }), "shutdown P failed");
	EXPECT_EQ(journal->Take(), (Entries{"shutdown P", "shutdown 3", "shutdown 2", "shutdown 1"}));
	EXPECT_FALSE(children[2]->Initialized());
}

TEST_F(ComponentTree, ChildAddedLaterIsBroughtToTheParentsState) {
	Build(0);
	auto early = Make("E");
	parent->InitializeEnvironment(kScheduler, kEnvironment);
	parent->AddComponent(early);
	EXPECT_EQ(journal->Take(), (Entries{"init P", "init E"}));
	EXPECT_FALSE(early->Running());

	parent->StartComponent(nullptr, nullptr);
	auto late = Make("L");
	parent->AddComponent(late);
	EXPECT_EQ(journal->Take(), (Entries{"start P", "start E", "init L", "start L"}));
	EXPECT_TRUE(late->Running());
	EXPECT_EQ(late->GetScheduler(), kScheduler);
	EXPECT_EQ(late->GetEnvironment(), kEnvironment);
	EXPECT_EQ(parent->ChildCount(), 2u);

	// A child whose start fails is taken out again.
	auto failing = Make("F");
	failing->failing = {"start"};
	EXPECT_THROW(parent->AddComponent(failing), std::runtime_error);
	EXPECT_EQ(journal->Take(), (Entries{"init F", "start F", "shutdown F"}));
	EXPECT_EQ(parent->ChildCount(), 2u);
	EXPECT_EQ(failing->ParentCount(), 0u);
	auto other = Make("O");
	other->AddComponent(failing);

	// Removing a child of an initialised parent shuts it down.
	parent->RemoveComponent(early);
	EXPECT_EQ(journal->Take(), (Entries{"stop E", "shutdown E"}));
	EXPECT_EQ(parent->ChildCount(), 1u);
}

TEST_F(ComponentTree, AChildHasOneParent) {
	Build(1);
	auto& child = children[0];
	parent->AddComponent(child);
	EXPECT_EQ(parent->ChildCount(), 1u);
	auto second = Make("S");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { second->AddComponent(child); }),
	          "Component can only have one parent");
	EXPECT_EQ(second->ChildCount(), 0u);
	EXPECT_THROW(child->AddComponent(child), std::invalid_argument);

	// Destroying the initialised parent shuts the child down without stopping the parent.
	parent->StartComponent(kScheduler, nullptr);
	journal->Take();
	parent.reset();
	EXPECT_EQ(journal->Take(), (Entries{"stop 1", "shutdown 1"}));
	second->AddComponent(child);
	EXPECT_EQ(child->Parents().size(), 1u);
}

TEST_F(ComponentTree, ParentReadsNotRunningWhileStartingItsChildren) {
	Build(1);
	bool parentRunning = true;
	children[0]->onStart = [&] { parentRunning = parent->Running(); };
	parent->StartComponent(kScheduler, nullptr);
	EXPECT_FALSE(parentRunning);
	EXPECT_TRUE(parent->Running());
}

} // namespace
