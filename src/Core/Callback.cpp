#include "Core/Callback.h"

#include <Python.h>

#include "Core/Environment.h"
#include "Core/Logger.h"

namespace Core::CallbackDetail {

PythonHandler::PythonHandler(const std::shared_ptr<Environment>& env, _object* object) noexcept
    : environment(env), key(env.get()), callable(object) {}

PythonHandler::~PythonHandler() { Release(); }

void PythonHandler::ReleaseInside() noexcept {
	if (PyObject* object = callable.exchange(nullptr))
		Py_DECREF(object);
}

void PythonHandler::Release() noexcept {
	if (!Callable())
		return;
	if (auto env = environment.lock()) {
		bool entered = false;
		try {
			entered = env->Enter();
		} catch (...) {
		}
		if (entered) {
			ReleaseInside();
			env->Leave();
			return;
		}
	}
	if (callable.exchange(nullptr)) {
		try {
			Log("Callback").d() << "Leaking Python callback";
		} catch (...) {
		}
	}
}

bool Enter(Environment& environment) { return environment.Enter(); }

void Leave(Environment& environment) noexcept { environment.Leave(); }

void LogHandlerFailure(const char* what) noexcept {
	try {
		Log("Callback").e() << "Callback failed: " << what;
	} catch (...) {
	}
}

void LogPythonHandlerFailure(Environment& environment, const char* what) noexcept {
	try {
		Log("Callback").e() << "Callback failed in environment " << environment.Description() << ": "
		                    << (what ? what : "Unknown error");
	} catch (...) {
	}
}

CallbackHandle WatchEnvironment(Environment& environment, std::function<void(Environment*)> notify) {
	return environment.OnDestroyed().Add(std::move(notify));
}

} // namespace Core::CallbackDetail
