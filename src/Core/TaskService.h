#pragma once

#include "Core/Callback.h"
#include "RPC/Service.h"
#include "morvadelle/tarqo/rpc/Core/Task.grpc.pb.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Core {

class ScheduledTaskBase;
class Tasks;

// Sends remote clients the list of the running tasks of a task manager whenever it changes: task
// starts, ends, status texts and mode changes always, progress alone at most every 33 ms.
class TaskService : public morvadelle::tarqo::rpc::Core::TaskMonitor::Service,
                    public RPC::Service,
                    public CallbackOwner {
	struct Token {};

public:
	// Follows the tasks that the manager starts from now on.
	static std::shared_ptr<TaskService> New(const std::shared_ptr<Tasks>& tasks);
	TaskService(Token, const std::shared_ptr<Tasks>& tasks);
	~TaskService() override;

	grpc::Status GetTasks(grpc::ServerContext* context, const google::protobuf::Empty* request,
	                      grpc::ServerWriter<morvadelle::tarqo::rpc::Core::Tasks>* writer) override;

	grpc::Service* GetGRPCService() override;
	// Running calls end with CANCELLED; new ones end at once until Restart.
	void Shutdown() override;
	void Restart() override;

	// The tasks whose last notified values are kept: the started ones that have not finished.
	std::size_t TrackedTasks() const;

private:
	struct Snapshot {
		float progress = 0;
		bool indeterminate = false;
		std::string status;
		// The service's handler on the task's change callback.
		CallbackHandle registration;
	};

	void TaskStarted(ScheduledTaskBase* task);
	void TaskChanged(ScheduledTaskBase* task);
	void TaskFinished(ScheduledTaskBase* task);
	// Stores the task's values and tells the calls; the snapshot mutex is held.
	void UpdateSnapshot(ScheduledTaskBase& task, Snapshot& snapshot);

	Callback<void(bool)> onChange;
	std::atomic<bool> stopping{false};
	std::weak_ptr<Tasks> tasks;
	mutable std::mutex snapshotMutex;
	std::unordered_map<const ScheduledTaskBase*, Snapshot> snapshots;
	std::chrono::steady_clock::time_point lastNotification;
};

} // namespace Core
