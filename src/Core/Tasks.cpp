#include "Core/Tasks.h"

#include <algorithm>

#include "Core/Logger.h"
#include "Core/ScheduledTask.h"

namespace Core {

Tasks::~Tasks() {
	TaskList running;
	{
		std::lock_guard lock(mutex);
		running = std::move(active);
		active.clear();
		failed.clear();
	}
	for (auto& task : running) {
		task->CancelShuttingDown();
		if (task->Joinable())
			task->Join();
	}
}

Tasks::TaskList Tasks::ActiveTasks() const {
	std::lock_guard lock(mutex);
	return active;
}

Tasks::TaskList Tasks::FailedTasks() const {
	std::lock_guard lock(mutex);
	return failed;
}

void Tasks::ClearFailedTasks() {
	TaskList released;
	std::lock_guard lock(mutex);
	released.swap(failed);
}

void Tasks::TaskFinished(ScheduledTaskBase* task) {
	std::shared_ptr<ScheduledTaskBase> finished;
	bool failure = false;
	{
		std::lock_guard lock(mutex);
		auto it = std::find_if(active.begin(), active.end(), [task](const auto& t) { return t.get() == task; });
		if (it == active.end())
			return;
		finished = *it;
		if (!finished->Successful()) {
			failed.push_back(finished);
			failure = true;
		}
		active.erase(it);
	}
	if (failure)
		Log("Tasks").e() << finished->Status();
	OnTaskFinish(finished.get());
}

std::shared_ptr<ScheduledTaskBase> Tasks::Start(const std::function<std::shared_ptr<ScheduledTaskBase>()>& start) {
	std::shared_ptr<ScheduledTaskBase> task;
	{
		std::lock_guard lock(mutex);
		task = start();
		active.push_back(task);
	}
	OnTaskStart(task.get());
	return task;
}

} // namespace Core
