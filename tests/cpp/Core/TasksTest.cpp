#include "Core/ScheduledTask.h"
#include "Core/Tasks.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

using Core::ScheduledTaskBase;
using Core::Task;
using Core::TaskInterface;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;

namespace {

// Waits until the manager has registered the end of `count` tasks.
void WaitForFinishes(const std::atomic<int>& finished, int count) {
	for (int i = 0; i < 2000 && finished.load() < count; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Tasks, FailedTasksAreListedLoggedAndAnnouncedOnce) {
	testsupport::LogCapture log;
	auto tasks = std::make_shared<Core::Tasks>();
	std::atomic<int> started{0}, finished{0};
	auto s = tasks->OnTaskStart.Add([&](ScheduledTaskBase*) { ++started; });
	auto f = tasks->OnTaskFinish.Add([&](ScheduledTaskBase*) { ++finished; });

	std::latch hold(1);
	auto waiting = tasks->StartTask(std::make_shared<Task<int>>([&](TaskInterface*) {
		hold.wait();
		return 1;
	}));
	auto failing = tasks->StartTask(
	    std::make_shared<Task<void>>([](TaskInterface*) { throw std::runtime_error("Setup file is damaged"); }));
	WaitForFinishes(finished, 1);
	EXPECT_EQ(started.load(), 2);
	EXPECT_EQ(finished.load(), 1);
	ASSERT_EQ(tasks->FailedTasks().size(), 1u);
	EXPECT_EQ(tasks->FailedTasks().front(), failing);
	EXPECT_EQ(tasks->ActiveTasks(), Core::Tasks::TaskList{waiting});
	EXPECT_EQ(log.Tagged("Tasks"), (std::vector<Line>{{Level::Error, "Tasks", "Setup file is damaged"}}));

	// A second report of the same end changes nothing.
	tasks->TaskFinished(failing.get());
	EXPECT_EQ(finished.load(), 1);

	auto snapshot = tasks->ActiveTasks();
	tasks->ClearFailedTasks();
	EXPECT_TRUE(tasks->FailedTasks().empty());
	hold.count_down();
	EXPECT_EQ(waiting->Get(), 1);
	WaitForFinishes(finished, 2);
	EXPECT_TRUE(tasks->ActiveTasks().empty());
	EXPECT_EQ(snapshot.size(), 1u);
	EXPECT_TRUE(tasks->FailedTasks().empty());
	EXPECT_EQ(log.Tagged("Tasks").size(), 1u);
}

// The manager goes away just as its tasks end and report: nothing it owned may be used. (The
// last reference may be dropped by a task that is reporting, which then waits for the others.)
TEST(Tasks, ManagerDestroyedWhileTasksFinish) {
	testsupport::LogCapture log;
	for (int round = 0; round < 20; ++round) {
		auto tasks = std::make_shared<Core::Tasks>();
		std::weak_ptr<Core::Tasks> weak = tasks;
		std::latch running(50), release(1);
		std::vector<std::shared_ptr<ScheduledTaskBase>> started;
		for (int i = 0; i < 50; ++i)
			started.push_back(tasks->StartTask(std::make_shared<Task<void>>([&, i](TaskInterface* t) {
				running.count_down();
				release.wait();
				if (i % 2)
					throw std::runtime_error("odd");
				t->CheckCancel();
			})));
		running.wait();
		release.count_down();
		tasks.reset();
		for (auto& task : started) {
			task->Join();
			EXPECT_TRUE(task->Finished());
		}
		for (int i = 0; i < 2000 && !weak.expired(); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		EXPECT_TRUE(weak.expired());
	}
}

} // namespace
