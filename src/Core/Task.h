#pragma once
// Long operations: a function of a TaskInterface* returning T, with the state observers watch
// while it runs (status text, progress, indeterminate mode, hidden mark, cancel request). Every
// change is announced through OnChange after the task's lock has been released.

#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "Core/Callback.h"
#include "Core/Object.h"

namespace Core {

class TaskStatusStream;

// What a task function sees of its task.
class TaskInterface : public Object {
public:
	// Thrown by CheckCancel once a cancel was requested.
	class Cancelled : public std::runtime_error {
	public:
		Cancelled() : std::runtime_error("Task was cancelled") {}
	};

	const std::type_info& GetTypeInfo() const override { return typeid(TaskInterface); }
	const void* GetMostDerived() const override { return static_cast<const TaskInterface*>(this); }

	virtual std::string Status() const = 0;
	virtual void SetStatus(const std::string& status) = 0;
	// Documented from 0.0 to 1.0; not enforced.
	virtual float Progress() const = 0;
	virtual void SetProgress(float progress) = 0;
	// Busy without a percentage, until the next SetProgress.
	virtual void SetIndeterminate() = 0;
	virtual bool IsIndeterminate() const = 0;
	virtual void CheckCancel() const = 0;
	// The hidden mark when one was set, else whether the status is empty.
	virtual bool Hidden() const = 0;
	virtual void SetHidden(bool hidden) = 0;
	// Collects a status text; the text becomes the status when the stream ends.
	virtual TaskStatusStream StatusStream() = 0;
};

// Collects a status text: `task->StatusStream() << "Counting packages in " << path;`
// With a null task the text is dropped. Must not outlive its task.
class TaskStatusStream {
public:
	explicit TaskStatusStream(TaskInterface* task) noexcept : task(task) {}
	TaskStatusStream(TaskStatusStream&& other) noexcept
	    : task(std::exchange(other.task, nullptr)), text(std::move(other.text)) {}
	TaskStatusStream& operator=(TaskStatusStream&&) = delete;
	~TaskStatusStream() {
		if (!task)
			return;
		try {
			task->SetStatus(text.str());
		} catch (...) {
			// A destructor must not throw; the status simply keeps its previous text.
		}
	}

	template <typename V>
	TaskStatusStream& operator<<(const V& value) {
		text << value;
		return *this;
	}

private:
	TaskInterface* task;
	std::ostringstream text;
};

template <typename T>
class Task : public TaskInterface {
public:
	using TaskFunction = std::function<T(TaskInterface*)>;

	explicit Task(TaskFunction function, std::optional<bool> hidden = std::nullopt)
	    : function(std::move(function)), hidden(hidden) {}
	Task(const Task&) = delete;
	Task& operator=(const Task&) = delete;

	Callback<void(Task<T>*)>& OnChange() noexcept { return onChange; }

	std::string Status() const override {
		std::shared_lock lock(mutex);
		return status;
	}
	void SetStatus(const std::string& text) override {
		Change([&] { status = text; });
	}
	float Progress() const override {
		std::shared_lock lock(mutex);
		return progress;
	}
	void SetProgress(float value) override {
		{
			std::unique_lock lock(mutex);
			if (!indeterminate && value == progress)
				return;
			indeterminate = false;
			progress = value;
		}
		onChange(this);
	}
	void SetIndeterminate() override {
		Change([&] { indeterminate = true; });
	}
	bool IsIndeterminate() const override {
		std::shared_lock lock(mutex);
		return indeterminate;
	}
	void CheckCancel() const override {
		std::shared_lock lock(mutex);
		if (cancelRequested)
			throw Cancelled();
	}
	bool Hidden() const override {
		std::shared_lock lock(mutex);
		return hidden ? *hidden : status.empty();
	}
	void SetHidden(bool value) override {
		Change([&] { hidden = value; });
	}
	TaskStatusStream StatusStream() override { return TaskStatusStream(this); }

	// Requests a cancel; the function notices it at its next CheckCancel.
	void Cancel() {
		Change([&] { cancelRequested = true; });
	}

	// Runs the function on the calling thread, reporting through `composite` when given, and
	// then sets this task's progress to 1.0.
	T Execute(TaskInterface* composite = nullptr) {
		if (!function)
			throw std::bad_function_call();
		TaskInterface* reporter = composite ? composite : this;
		if constexpr (std::is_void_v<T>) {
			function(reporter);
			SetProgress(1.0f);
		} else {
			T result = function(reporter);
			SetProgress(1.0f);
			return result;
		}
	}

private:
	template <typename Apply>
	void Change(Apply&& apply) {
		{
			std::unique_lock lock(mutex);
			apply();
		}
		onChange(this);
	}

	// Destroyed last: the status, the function, then the callback.
	Callback<void(Task<T>*)> onChange;
	TaskFunction function;
	mutable std::shared_mutex mutex;
	std::string status;
	float progress = 0.0f;
	bool cancelRequested = false;
	bool indeterminate = false;
	std::optional<bool> hidden;
};

} // namespace Core
