#pragma once
// The application's task manager: the scheduled tasks that run, and those that failed.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Core/Callback.h"

namespace Core {

class ScheduledTaskBase;

// Held in shared ownership: a scheduled task reports its end through a weak reference, so a
// manager that is going away is never reached.
class Tasks : public std::enable_shared_from_this<Tasks> {
public:
	using TaskList = std::vector<std::shared_ptr<ScheduledTaskBase>>;

	Tasks() = default;
	Tasks(const Tasks&) = delete;
	Tasks& operator=(const Tasks&) = delete;
	// Cancels every active task (cutting its link back here first) and waits for it.
	~Tasks();

	Callback<void(ScheduledTaskBase*)> OnTaskStart;
	Callback<void(ScheduledTaskBase*)> OnTaskFinish;

	TaskList ActiveTasks() const;
	TaskList FailedTasks() const;
	void ClearFailedTasks();

	// Called at the end of every run of a registered task: moves it out of the active list
	// (into the failed list when it failed, logging its status) and raises OnTaskFinish.
	void TaskFinished(ScheduledTaskBase* task);

	// Creates a task with `start` under the manager's lock, so that its end, however soon,
	// finds it in the active list; then raises OnTaskStart.
	std::shared_ptr<ScheduledTaskBase> Start(const std::function<std::shared_ptr<ScheduledTaskBase>()>& start);

private:
	mutable std::mutex mutex;
	TaskList active;
	TaskList failed;
};

} // namespace Core
