#include "python/HostedEnvironment.h"

#include "python/Casters.h"

#include "Core/EnvironmentProvider.h"

#include <atomic>
#include <memory>
#include <vector>

namespace py = pybind11;

namespace tq {

namespace {

// Entering takes the interpreter lock for the calling thread (nesting per thread); a blocking
// section gives it back for the wait. Once the interpreter has begun to shut down it refuses
// entry, so that what native objects still hold of Python is left alone rather than touched
// without an interpreter.
class HostedEnvironment final : public Core::Environment,
                                public Core::EnvironmentProvider,
                                public std::enable_shared_from_this<HostedEnvironment> {
public:
	explicit HostedEnvironment(PyThreadState* mainState) : mainState(mainState) {}

	std::string Description() override { return "Python main environment"; }
	// The process-wide environment never ends while the process runs.
	Core::Callback<void(Core::Environment*)>& OnDestroyed() override { return destroyed; }

	bool Enter() override {
		if (closing.load() || !Py_IsInitialized())
			return false;
		Entries().push_back(PyGILState_Ensure());
		return true;
	}
	void Leave() override {
		if (Entries().empty())
			return;
		PyGILState_STATE state = Entries().back();
		Entries().pop_back();
		PyGILState_Release(state);
	}

	std::shared_ptr<Core::Environment> GetEnvironment(PyThreadState* state) override {
		if (!state || state == mainState)
			return shared_from_this();
		return nullptr;
	}
	void EnterBlockingSection() override {
		Sections().push_back(Py_IsInitialized() && PyGILState_Check() ? PyEval_SaveThread() : nullptr);
	}
	void LeaveBlockingSection() override {
		if (Sections().empty())
			return;
		PyThreadState* state = Sections().back();
		Sections().pop_back();
		if (state)
			PyEval_RestoreThread(state);
	}

	void Close() { closing.store(true); }

private:
	static std::vector<PyGILState_STATE>& Entries() {
		thread_local std::vector<PyGILState_STATE> entries;
		return entries;
	}
	static std::vector<PyThreadState*>& Sections() {
		thread_local std::vector<PyThreadState*> sections;
		return sections;
	}

	PyThreadState* mainState;
	std::atomic<bool> closing{false};
	Core::Callback<void(Core::Environment*)> destroyed;
};

} // namespace

void EnsureHostedEnvironment() {
	PyThreadState* state = PyThreadState_Get();
	if (Core::EnvironmentProviders::GetEnvironment(state))
		return;
	// Kept for the life of the process: native objects may outlive the interpreter.
	static auto* environment = new std::shared_ptr<HostedEnvironment>(std::make_shared<HostedEnvironment>(state));
	Core::EnvironmentProviders::Add(environment->get());
	py::module_::import("atexit").attr("register")(py::cpp_function([] { (*environment)->Close(); }));
}

} // namespace tq
