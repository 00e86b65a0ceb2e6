#include "Core/TaskStatusStream.h"

#include "Core/Task.h"

namespace Core {

TaskStatusStream::~TaskStatusStream() {
	if (!task)
		return;
	try {
		task->SetStatus(stream.str());
	} catch (...) {
		// A status that cannot be set is dropped.
	}
}

} // namespace Core
