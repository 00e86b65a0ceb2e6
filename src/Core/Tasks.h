#pragma once
// The application's task manager: the scheduled tasks that run, and those that failed.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Core/Callback.h"
#include "Core/Object.h"

namespace Core {

class ScheduledTaskBase;
template <typename T>
class ScheduledTask;
template <typename T>
class Task;

// Represents a collection of managed tasks.
//
// Held in shared ownership: a scheduled task reports its end through a weak reference, so a
// manager that is going away is never reached.
class Tasks : public Object {
public:
	using TaskList = std::vector<std::shared_ptr<ScheduledTaskBase>>;

	Tasks() = default;
	// Cancels every active task (cutting its link back here first) and waits for it.
	~Tasks() override;

	const std::type_info& GetTypeInfo() const override { return typeid(Tasks); }
	const void* GetMostDerived() const override { return static_cast<const Tasks*>(this); }

	Callback<void(ScheduledTaskBase*)> OnTaskStart;
	Callback<void(ScheduledTaskBase*)> OnTaskFinish;

	TaskList ActiveTasks() const;
	TaskList FailedTasks() const;
	void ClearFailedTasks();

	// Called at the end of every run of a registered task: moves it out of the active list
	// (into the failed list when it failed, logging its status) and raises OnTaskFinish.
	void TaskFinished(ScheduledTaskBase* task);

	// Starts the task on a thread of its own and lists it as active (Core/ScheduledTask.h).
	template <typename T>
	std::shared_ptr<ScheduledTask<T>> StartTask(std::shared_ptr<Task<T>> task);

	// Creates a task with `start` under the manager's lock, so that its end, however soon,
	// finds it in the active list; then raises OnTaskStart.
	std::shared_ptr<ScheduledTaskBase> Start(const std::function<std::shared_ptr<ScheduledTaskBase>()>& start);

private:
	mutable std::mutex mutex;
	TaskList active;
	TaskList failed;
};

} // namespace Core
