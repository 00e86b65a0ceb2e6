#pragma once

#include <sstream>
#include <string>

namespace Core {

class TaskInterface;

// Collects text for a task (or for none); when the stream ends, its whole text becomes the
// task's status.
class TaskStatusStream {
public:
	explicit TaskStatusStream(TaskInterface* task) : task(task) {}
	TaskStatusStream(TaskStatusStream&& other) noexcept : task(other.task), stream(std::move(other.stream)) {
		other.task = nullptr;
	}
	TaskStatusStream& operator=(TaskStatusStream&&) = delete;
	TaskStatusStream(const TaskStatusStream&) = delete;
	TaskStatusStream& operator=(const TaskStatusStream&) = delete;
	~TaskStatusStream();

	template <typename V>
	TaskStatusStream& operator<<(const V& value) {
		stream << value;
		return *this;
	}

	std::string Text() const { return stream.str(); }

private:
	TaskInterface* task;
	std::ostringstream stream;
};

} // namespace Core
