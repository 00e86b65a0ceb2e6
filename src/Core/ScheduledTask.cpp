#include "Core/ScheduledTask.h"

#include <Python.h>

namespace Core::TaskDetail {

void WithInterpreter(const std::function<void()>& release) noexcept {
	if (!Py_IsInitialized()) {
		release();
		return;
	}
	PyGILState_STATE state = PyGILState_Ensure();
	release();
	PyGILState_Release(state);
}

} // namespace Core::TaskDetail
