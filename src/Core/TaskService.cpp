#include "Core/TaskService.h"

#include "Core/Event.h"
#include "Core/ScheduledTask.h"
#include "Core/Tasks.h"
#include "Core/Util/Thread.h"
#include "RPC/ClientWait.h"

namespace Core {

namespace {

namespace rpc = morvadelle::tarqo::rpc::Core;

// Progress alone is announced at most this often, for all tasks together.
constexpr auto kProgressInterval = std::chrono::milliseconds(33);

} // namespace

std::shared_ptr<TaskService> TaskService::New(const std::shared_ptr<Tasks>& tasks) {
	auto service = std::make_shared<TaskService>(Token{}, tasks);
	std::weak_ptr<TaskService> weak = service;
	// The handlers hold the service weakly: one that runs while the service goes away finds nothing.
	auto forward = [weak](void (TaskService::*handler)(ScheduledTaskBase*)) {
		return [weak, handler](ScheduledTaskBase* task) {
			if (auto self = weak.lock())
				(self.get()->*handler)(task);
		};
	};
	service->Register(tasks->OnTaskStart, forward(&TaskService::TaskStarted));
	service->Register(tasks->OnTaskFinish, forward(&TaskService::TaskFinished));
	return service;
}

TaskService::TaskService(Token, const std::shared_ptr<Tasks>& manager) : tasks(manager) {}

TaskService::~TaskService() {
	ReleaseCallbacks();
	std::lock_guard lock(snapshotMutex);
	snapshots.clear();
}

grpc::Service* TaskService::GetGRPCService() { return static_cast<rpc::TaskMonitor::Service*>(this); }

void TaskService::Shutdown() {
	stopping.store(true);
	onChange(false);
}

void TaskService::Restart() { stopping.store(false); }

std::size_t TaskService::TrackedTasks() const {
	std::lock_guard lock(snapshotMutex);
	return snapshots.size();
}

void TaskService::UpdateSnapshot(ScheduledTaskBase& task, Snapshot& snapshot) {
	snapshot.progress = task.Progress();
	snapshot.indeterminate = task.IsIndeterminate();
	snapshot.status = task.Status();
	lastNotification = std::chrono::steady_clock::now();
	onChange(true);
}

void TaskService::TaskStarted(ScheduledTaskBase* task) {
	std::weak_ptr<TaskService> weak = std::static_pointer_cast<TaskService>(shared_from_this());
	std::lock_guard lock(snapshotMutex);
	// A task that has ended already (its end may be reported before its start) is not kept.
	if (task->Finished()) {
		onChange(true);
		return;
	}
	auto& snapshot = snapshots[task];
	snapshot.registration = task->OnChange().Add([weak](ScheduledTaskBase* changed) {
		if (auto self = weak.lock())
			self->TaskChanged(changed);
	});
	UpdateSnapshot(*task, snapshot);
}

void TaskService::TaskChanged(ScheduledTaskBase* task) {
	std::lock_guard lock(snapshotMutex);
	auto entry = snapshots.find(task);
	if (entry == snapshots.end())
		return;
	auto& snapshot = entry->second;
	// A new status text goes out even while progress alone is being held back.
	if (task->Finished() || task->IsIndeterminate() != snapshot.indeterminate || task->Status() != snapshot.status) {
		UpdateSnapshot(*task, snapshot);
		return;
	}
	float progress = task->Progress();
	if (!(progress == snapshot.progress) && std::chrono::steady_clock::now() - lastNotification > kProgressInterval)
		UpdateSnapshot(*task, snapshot);
}

void TaskService::TaskFinished(ScheduledTaskBase* task) {
	CallbackHandle registration;
	std::lock_guard lock(snapshotMutex);
	if (auto entry = snapshots.find(task); entry != snapshots.end()) {
		registration = std::move(entry->second.registration);
		snapshots.erase(entry);
	}
	lastNotification = std::chrono::steady_clock::now();
	onChange(true);
}

grpc::Status TaskService::GetTasks(grpc::ServerContext* context, const google::protobuf::Empty*,
                                   grpc::ServerWriter<rpc::Tasks>* writer) {
	Util::Thread::SetCurrentThreadName("GetTasks");
	struct CallState {
		Event wake{false, false};
		std::atomic<bool> changed{false};
	};
	auto state = std::make_shared<CallState>();
	CallbackHandle handler = onChange.Add([state](bool changed) {
		if (changed)
			state->changed.store(true);
		state->wake.Set();
	});
	while (!stopping.load()) {
		if (!RPC::WaitWhileClientStays(state->wake, *context))
			break;
		if (stopping.load())
			return grpc::Status(grpc::StatusCode::CANCELLED, "");
		if (!state->changed.exchange(false))
			continue;
		auto manager = tasks.lock();
		if (!manager)
			break;
		rpc::Tasks list;
		for (const auto& task : manager->ActiveTasks()) {
			auto* entry = list.add_tasks();
			entry->set_name(task->Status());
			if (task->IsIndeterminate())
				entry->set_indeterminate(true);
			else
				entry->set_progress(task->Progress());
			entry->set_successful(task->Successful());
			entry->set_hidden(task->Hidden());
		}
		if (!writer->Write(list))
			break;
	}
	return grpc::Status::OK;
}

} // namespace Core
