#include "python/HostedEnvironment.h"

#include "python/Casters.h"

#include <vector>

namespace py = pybind11;

namespace tq {

namespace {
std::vector<PyGILState_STATE>& Entries() {
	thread_local std::vector<PyGILState_STATE> entries;
	return entries;
}
std::vector<PyThreadState*>& Sections() {
	thread_local std::vector<PyThreadState*> sections;
	return sections;
}
// The Python thread state of a native thread (a dispatcher, a driver) that entered Python: kept
// from its first entry to the end of the thread, so that a later entry only takes the interpreter
// lock instead of making and dropping a thread state each time.
struct KeptThreadState {
	PyThreadState* state = nullptr;
	~KeptThreadState() {
		// After the interpreter has ended, its thread states are gone with it.
		if (!state || !Py_IsInitialized() || _Py_IsFinalizing())
			return;
		PyEval_RestoreThread(state);
		PyThreadState_Clear(state);
		PyThreadState_DeleteCurrent();
	}
};

void KeepThreadState() {
	if (PyGILState_GetThisThreadState())
		return;
	thread_local KeptThreadState kept;
	kept.state = PyThreadState_New(PyInterpreterState_Main());
}
} // namespace

bool InterpreterEnvironment::Enter() {
	if (closing.load() || !Py_IsInitialized())
		return false;
	KeepThreadState();
	Entries().push_back(PyGILState_Ensure());
	return true;
}

void InterpreterEnvironment::Leave() {
	if (Entries().empty())
		return;
	PyGILState_STATE state = Entries().back();
	Entries().pop_back();
	PyGILState_Release(state);
}

std::shared_ptr<Core::Environment> InterpreterEnvironment::GetEnvironment(PyThreadState* state) {
	if (!state || state == mainState)
		return shared_from_this();
	return nullptr;
}

void InterpreterEnvironment::EnterBlockingSection() {
	Sections().push_back(Py_IsInitialized() && PyGILState_Check() ? PyEval_SaveThread() : nullptr);
}

void InterpreterEnvironment::LeaveBlockingSection() {
	if (Sections().empty())
		return;
	PyThreadState* state = Sections().back();
	Sections().pop_back();
	if (state)
		PyEval_RestoreThread(state);
}

void EnsureHostedEnvironment() {
	PyThreadState* state = PyThreadState_Get();
	if (Core::EnvironmentProviders::GetEnvironment(state))
		return;
	// Kept for the life of the process: native objects may outlive the interpreter.
	static auto* environment = new std::shared_ptr<InterpreterEnvironment>(
	    std::make_shared<InterpreterEnvironment>("Python main environment", state));
	Core::EnvironmentProviders::Add(environment->get());
	py::module_::import("atexit").attr("register")(py::cpp_function([] { (*environment)->Close(); }));
}

} // namespace tq
