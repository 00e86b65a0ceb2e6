#include "Core/ScheduledTask.h"
#include "Core/Task.h"
#include "Core/Tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

using Core::ScheduledTask;
using Core::ScheduledTaskBase;
using Core::Task;
using Core::TaskInterface;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;

namespace {

// Counts the OnChange raises of a task.
template <typename T>
struct Watched {
	explicit Watched(typename Task<T>::TaskFunction f = nullptr, std::optional<bool> hidden = std::nullopt)
	    : task(std::make_shared<Task<T>>(std::move(f), hidden)) {
		handle = task->OnChange().Add([this](Task<T>*) { ++changes; });
	}
	std::shared_ptr<Task<T>> task;
	Core::CallbackHandle handle;
	int changes = 0;
};

TEST(Task, HiddenFollowsTheStatusUnlessMarked) {
	Watched<void> w;
	EXPECT_EQ(w.task->Status(), "");
	EXPECT_EQ(w.task->Progress(), 0.0f);
	EXPECT_FALSE(w.task->IsIndeterminate());
	EXPECT_TRUE(w.task->Hidden());
	w.task->SetStatus("Parsing ");
	EXPECT_FALSE(w.task->Hidden());
	w.task->SetStatus("");
	EXPECT_TRUE(w.task->Hidden());
	w.task->SetHidden(false);
	EXPECT_FALSE(w.task->Hidden());
	EXPECT_EQ(w.changes, 3);
	EXPECT_FALSE(Task<int>(nullptr, false).Hidden());
}

TEST(Task, ProgressRaisesOnlyWhenItStores) {
	Watched<void> w;
	w.task->SetProgress(0.5f);
	w.task->SetProgress(0.5f);
	EXPECT_EQ(w.changes, 1);
	w.task->SetIndeterminate();
	w.task->SetProgress(0.5f);
	EXPECT_EQ(w.changes, 3);
	EXPECT_FALSE(w.task->IsIndeterminate());
	w.task->SetIndeterminate();
	w.task->SetIndeterminate();
	EXPECT_EQ(w.task->Progress(), 0.5f);
	EXPECT_EQ(w.changes, 5);
	for (float unchecked : {1.5f, -1.0f}) {
		w.task->SetProgress(unchecked);
		EXPECT_EQ(w.task->Progress(), unchecked);
	}
	int before = w.changes;
	w.task->SetProgress(NAN);
	w.task->SetProgress(NAN);
	EXPECT_EQ(w.changes, before + 2);
}

TEST(Task, CancelAndExecute) {
	Watched<int> w([](TaskInterface* i) {
		i->CheckCancel();
		return 42;
	});
	EXPECT_EQ(w.task->Execute(), 42);
	EXPECT_EQ(w.task->Progress(), 1.0f);
	int before = w.changes;
	EXPECT_EQ(w.task->Execute(), 42); // already at 1.0: the final step raises nothing
	EXPECT_EQ(w.changes, before);

	w.task->SetProgress(0.25f);
	w.task->Cancel();
	w.task->Cancel();
	EXPECT_EQ(w.changes, before + 3);
	try {
		w.task->Execute();
		FAIL();
	} catch (const TaskInterface::Cancelled& e) {
		EXPECT_STREQ(e.what(), "Task was cancelled");
	}
	EXPECT_EQ(w.task->Progress(), 0.25f);

	Task<void> empty(nullptr);
	EXPECT_THROW(empty.Execute(), std::bad_function_call);
	EXPECT_EQ(empty.Progress(), 0.0f);
}

TEST(Task, CompositeReceivesTheReports) {
	Task<void> outer(nullptr);
	Task<void> step([](TaskInterface* i) { i->SetStatus("step 1"); });
	step.Execute(&outer);
	EXPECT_EQ(outer.Status(), "step 1");
	EXPECT_EQ(step.Status(), "");
	EXPECT_EQ(step.Progress(), 1.0f);
	EXPECT_EQ(outer.Progress(), 0.0f);
	step.Execute(nullptr);
	EXPECT_EQ(step.Status(), "step 1");
}

TEST(Task, StatusStreamAndReentrantHandlers) {
	Watched<void> w;
	auto nested = w.task->OnChange().Add([](Task<void>* t) {
		if (t->Status() == "Counting packages in /tmp/x.pcap")
			t->SetStatus("done"); // the lock is free while handlers run
	});
	w.task->StatusStream() << "Counting packages in " << "/tmp/x.pcap";
	EXPECT_EQ(w.task->Status(), "done");
	EXPECT_EQ(w.changes, 2);
	Core::TaskStatusStream(nullptr) << "dropped";
}

// Runs until cancelled, after it has said it started.
std::shared_ptr<Task<int>> Looping(std::latch& started) {
	return std::make_shared<Task<int>>([&started](TaskInterface* i) {
		started.count_down();
		for (;;) {
			i->CheckCancel();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return 0;
	});
}

class ScheduledTaskTest : public ::testing::Test {
protected:
	void SetUp() override {
		starts = tasks->OnTaskStart.Add([this](ScheduledTaskBase*) { ++started; });
		finishes = tasks->OnTaskFinish.Add([this](ScheduledTaskBase*) { ++finished; });
	}
	testsupport::LogCapture log;
	std::shared_ptr<Core::Tasks> tasks = std::make_shared<Core::Tasks>();
	std::atomic<int> started{0}, finished{0};
	Core::CallbackHandle starts, finishes;
};

TEST_F(ScheduledTaskTest, ResultReachesEveryCaller) {
	std::latch release(1);
	auto task = std::make_shared<Task<int>>([&](TaskInterface* i) {
		i->SetStatus("Computing");
		release.wait();
		return 42;
	});
	auto scheduled = ScheduledTask<int>::New(tasks.get(), task);
	EXPECT_EQ(tasks->ActiveTasks().size(), 1u);
	std::atomic<int> sum{0};
	std::vector<std::thread> callers;
	for (int i = 0; i < 2; ++i)
		callers.emplace_back([&] { sum += scheduled->Get(); });
	release.count_down();
	for (auto& c : callers)
		c.join();
	EXPECT_EQ(sum.load(), 84);
	EXPECT_EQ(scheduled->Get(), 42);
	EXPECT_TRUE(scheduled->Finished());
	EXPECT_TRUE(scheduled->Successful());
	EXPECT_EQ(scheduled->Progress(), 1.0f);
	EXPECT_EQ(scheduled->Status(), "Computing");
	EXPECT_TRUE(scheduled->IsIndeterminate());
	// The final notification reaches the manager after the promise is kept.
	for (int i = 0; i < 1000 && finished == 0; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(started.load(), 1);
	EXPECT_EQ(finished.load(), 1);
	EXPECT_TRUE(tasks->ActiveTasks().empty());
	EXPECT_TRUE(tasks->FailedTasks().empty());
}

TEST_F(ScheduledTaskTest, CancellationFailsTheRun) {
	std::latch running(1);
	auto scheduled = ScheduledTask<int>::New(tasks.get(), Looping(running));
	running.wait();
	scheduled->Cancel();
	EXPECT_THROW(scheduled->Get(), TaskInterface::Cancelled);
	scheduled->Join();
	EXPECT_TRUE(scheduled->Finished());
	EXPECT_FALSE(scheduled->Successful());
	EXPECT_EQ(scheduled->Status(), "Task was cancelled");
	EXPECT_EQ(scheduled->Progress(), 0.0f);
	for (int i = 0; i < 1000 && finished == 0; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(tasks->FailedTasks().size(), 1u);
	EXPECT_EQ(log.Tagged("Tasks"), (std::vector<Line>{{Level::Error, "Tasks", "Task was cancelled"}}));
	int changes = 0;
	auto h = scheduled->OnChange().Add([&](ScheduledTaskBase*) { ++changes; });
	scheduled->Cancel(); // after the end: nothing
	EXPECT_EQ(changes, 0);
}

TEST_F(ScheduledTaskTest, FailuresOfEveryKind) {
	struct Case {
		std::function<void(TaskInterface*)> body;
		std::string status;
	};
	for (auto& c : std::vector<Case>{{[](TaskInterface*) { throw std::runtime_error("Not an ARXML file"); }, "Not an ARXML file"},
	                                 {[](TaskInterface*) { throw 7; }, "Unknown exception"},
	                                 {nullptr, std::bad_function_call().what()}}) {
		auto scheduled = ScheduledTask<void>::Create(nullptr, std::make_shared<Task<void>>(c.body));
		scheduled->Join();
		EXPECT_FALSE(scheduled->Successful());
		EXPECT_EQ(scheduled->Status(), c.status);
		EXPECT_EQ(scheduled->Progress(), 0.0f);
		EXPECT_ANY_THROW(scheduled->Get());
	}
	try {
		ScheduledTask<void>::Create(nullptr, std::make_shared<Task<void>>([](TaskInterface*) { throw 7; }))->Get();
		FAIL();
	} catch (int e) {
		EXPECT_EQ(e, 7);
	}
	EXPECT_EQ(started.load(), 0);
	EXPECT_EQ(finished.load(), 0);
}

TEST_F(ScheduledTaskTest, ChangesAreRepeatedAndTheEndAnnounced) {
	std::latch go(1);
	auto task = std::make_shared<Task<int>>([&](TaskInterface*) {
		go.wait();
		return 5;
	});
	auto scheduled = ScheduledTask<int>::Create(nullptr, task);
	std::atomic<int> changes{0};
	std::atomic<int> resultAtEnd{0};
	auto h = scheduled->OnChange().Add([&](ScheduledTaskBase* s) {
		++changes;
		if (s->Finished())
			resultAtEnd = static_cast<ScheduledTask<int>*>(s)->Get();
	});
	EXPECT_TRUE(scheduled->Hidden());
	task->SetStatus("a");
	task->SetProgress(0.5f);
	task->SetProgress(0.5f);
	task->SetIndeterminate();
	task->SetHidden(true);
	scheduled->Cancel(); // the function never checks: the run still succeeds
	EXPECT_EQ(changes.load(), 5);
	go.count_down();
	scheduled->Join();
	for (int i = 0; i < 1000 && resultAtEnd == 0; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_EQ(resultAtEnd.load(), 5);
	EXPECT_TRUE(scheduled->Successful());
	EXPECT_EQ(changes.load(), 7); // the final SetProgress(1.0) and the end
}

TEST_F(ScheduledTaskTest, ShuttingDownCutsTheLinkToTheManager) {
	std::latch running(1);
	auto scheduled = ScheduledTask<int>::New(tasks.get(), Looping(running));
	running.wait();
	scheduled->CancelShuttingDown();
	scheduled->Join();
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(finished.load(), 0);
	EXPECT_EQ(tasks->ActiveTasks().size(), 1u);
}

// The manager goes away while its tasks run: every task is cancelled and waited for, and no
// task reaches the manager afterwards.
TEST_F(ScheduledTaskTest, ManagerDestroyedWithRunningTasks) {
	std::latch running(50);
	std::vector<std::shared_ptr<ScheduledTask<int>>> scheduled;
	for (int i = 0; i < 50; ++i)
		scheduled.push_back(ScheduledTask<int>::New(tasks.get(), Looping(running)));
	running.wait();
	tasks.reset();
	for (auto& s : scheduled) {
		EXPECT_TRUE(s->Finished());
		EXPECT_EQ(s->Status(), "Task was cancelled");
	}
	EXPECT_EQ(finished.load(), 0);
}

} // namespace
