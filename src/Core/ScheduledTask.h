#pragma once
// A task run on a thread of its own, with its outcome kept: whether it finished and succeeded,
// the final status and progress, and the result or the error, delivered through a shared
// future. The worker keeps the scheduled task alive until its very last step.

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <typeinfo>

#include "Core/Callback.h"
#include "Core/EnvironmentProvider.h"
#include "Core/Object.h"
#include "Core/Task.h"
#include "Core/Tasks.h"

namespace pybind11 {
class object;
}

namespace Core {

// Represents a managed asynchronous application operation.
class ScheduledTaskBase : public Object {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(ScheduledTaskBase); }
	const void* GetMostDerived() const override { return static_cast<const ScheduledTaskBase*>(this); }

	virtual bool Finished() const = 0;
	virtual bool Successful() const = 0;
	virtual std::string Status() const = 0;
	virtual float Progress() const = 0;
	virtual bool IsIndeterminate() const = 0;
	virtual bool Hidden() const = 0;
	virtual void Cancel() = 0;
	// Cancels without reporting the end to the task manager any more.
	virtual void CancelShuttingDown() = 0;
	virtual bool Joinable() const = 0;
	// Waits for the end of the run; never throws for a failed run.
	virtual void Join() = 0;

	// Repeats every change of the task, and fires once more when the run has ended.
	Callback<void(ScheduledTaskBase*)>& OnChange() noexcept { return onChange; }

	static void TaskFinishedNotifyTasks(Tasks* tasks, ScheduledTaskBase* task) {
		if (tasks)
			tasks->TaskFinished(task);
	}

private:
	Callback<void(ScheduledTaskBase*)> onChange;
};

namespace TaskDetail {

// Runs `release` with the interpreter held when it is running.
void WithInterpreter(const std::function<void()>& release) noexcept;

// Where a scheduled task's result may be destroyed. Python results are released with the
// interpreter held, whichever thread drops the scheduled task.
template <typename T>
struct ResultRelease {
	template <typename F>
	static void Run(F&& release) {
		release();
	}
};
template <>
struct ResultRelease<pybind11::object> {
	template <typename F>
	static void Run(F&& release) {
		WithInterpreter(std::forward<F>(release));
	}
};

} // namespace TaskDetail

template <typename T>
class ScheduledTask final : public ScheduledTaskBase, public CallbackOwner {
	struct Token {};

public:
	// Use Create or New: the worker needs the object in shared ownership.
	ScheduledTask(Token, Tasks* tasks, std::shared_ptr<Task<T>> task)
	    : manager(tasks ? tasks->weak_from_this() : std::weak_ptr<Object>()), task(std::move(task)),
	      result(promise.get_future().share()) {}
	ScheduledTask(const ScheduledTask&) = delete;
	ScheduledTask& operator=(const ScheduledTask&) = delete;
	~ScheduledTask() override {
		ReleaseCallbacks();
		TaskDetail::ResultRelease<T>::Run([this] {
			result = {};
			promise = std::promise<T>();
		});
	}

	// Builds the scheduled task and starts its worker, without registering it with `tasks`,
	// which only hears of its end.
	static std::shared_ptr<ScheduledTask> Create(Tasks* tasks, std::shared_ptr<Task<T>> task) {
		if (!task)
			throw std::invalid_argument("A scheduled task needs a task");
		auto created = std::make_shared<ScheduledTask>(Token{}, tasks, std::move(task));
		created->Register(created->task->OnChange(), [weak = std::weak_ptr<ScheduledTask>(created)](Task<T>*) {
			if (auto self = weak.lock())
				self->OnChange()(self.get());
		});
		std::thread([self = created] { self->Run(); }).detach();
		return created;
	}

	// Builds, starts and registers the scheduled task with `tasks`, which must be held in
	// shared ownership.
	static std::shared_ptr<ScheduledTask> New(Tasks* tasks, std::shared_ptr<Task<T>> task) {
		if (!tasks || tasks->weak_from_this().expired())
			throw std::invalid_argument("A task manager in shared ownership is needed to register a task");
		std::shared_ptr<ScheduledTask> created;
		tasks->Start([&] {
			created = Create(tasks, std::move(task));
			return std::shared_ptr<ScheduledTaskBase>(created);
		});
		return created;
	}

	bool Finished() const override { return finished.load(std::memory_order_acquire); }
	bool Successful() const override { return Finished() && successful.load(std::memory_order_relaxed); }
	std::string Status() const override { return Finished() ? finalStatus : task->Status(); }
	float Progress() const override { return Finished() ? finalProgress : task->Progress(); }
	bool IsIndeterminate() const override { return Finished() || task->IsIndeterminate(); }
	bool Hidden() const override { return task->Hidden(); }
	void Cancel() override {
		if (!Finished())
			task->Cancel();
	}
	void CancelShuttingDown() override {
		{
			std::lock_guard lock(managerMutex);
			manager.reset();
		}
		Cancel();
	}
	bool Joinable() const override { return result.valid(); }
	void Join() override {
		if (!result.valid())
			throw std::future_error(std::future_errc::no_state);
		BlockingSection blocking;
		result.wait();
	}

	// Waits for the end of the run; returns a copy of the result or rethrows the error.
	T Get() {
		if (!result.valid())
			throw std::future_error(std::future_errc::no_state);
		{
			BlockingSection blocking;
			result.wait();
		}
		if constexpr (std::is_void_v<T>)
			result.get();
		else
			return result.get();
	}

	const std::shared_ptr<Task<T>>& GetTask() const noexcept { return task; }

private:
	void Run() {
		try {
			if constexpr (std::is_void_v<T>) {
				task->Execute();
				Succeed();
				promise.set_value();
			} else {
				T value = task->Execute();
				Succeed();
				promise.set_value(std::move(value));
			}
		} catch (const std::exception& e) {
			Fail(e.what());
		} catch (...) {
			Fail("Unknown exception");
		}
		OnChange()(this);
		std::shared_ptr<Object> tasks;
		{
			std::lock_guard lock(managerMutex);
			tasks = manager.lock();
		}
		TaskFinishedNotifyTasks(static_cast<Tasks*>(tasks.get()), this);
	}

	void Succeed() {
		finalStatus = task->Status();
		finalProgress = task->Progress();
		successful.store(true, std::memory_order_relaxed);
		finished.store(true, std::memory_order_release);
	}

	void Fail(const char* what) noexcept {
		try {
			finalStatus = what;
		} catch (...) {
		}
		finished.store(true, std::memory_order_release);
		promise.set_exception(std::current_exception());
	}

	mutable std::mutex managerMutex;
	// The task manager (a Tasks).
	std::weak_ptr<Object> manager;
	std::shared_ptr<Task<T>> task;
	std::atomic<bool> successful{false};
	float finalProgress = 0.0f;
	std::string finalStatus;
	std::atomic<bool> finished{false};
	std::promise<T> promise;
	std::shared_future<T> result;
};

template <typename T>
std::shared_ptr<ScheduledTask<T>> Tasks::StartTask(std::shared_ptr<Task<T>> task) {
	return ScheduledTask<T>::New(this, std::move(task));
}

} // namespace Core
