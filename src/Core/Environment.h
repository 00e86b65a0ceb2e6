#pragma once

#include <memory>
#include <string>

#include "Core/Callback.h"

namespace Core {

// The execution context in which a Python handler or callable runs. Native code enters it
// around every touch of a Python object it holds; Enter makes the calling thread able to run
// Python code of the environment. Implemented by the scripting layer.
class Environment {
public:
	virtual ~Environment() = default;
	// Names the environment in log lines ("Python main environment" for the main one).
	virtual std::string Description() = 0;
	// Raised with the environment when it ends.
	virtual Callback<void(Environment*)>& OnDestroyed() = 0;
	// True when the calling thread may now run code of the environment; calls nest, and every
	// true answer is matched by one Leave.
	virtual bool Enter() = 0;
	// Undoes the calling thread's most recent successful Enter.
	virtual void Leave() = 0;
};

// The environment of the calling thread, which must hold the interpreter: the one the providers
// name for its thread state, else, for another thread of the main interpreter (a thread started
// from Python), the one they name for no thread state, which is the main environment. Throws
// std::runtime_error when there is none, so that a Python callable is never kept without an
// environment to call and release it in.
std::shared_ptr<Environment> CallingThreadEnvironment();

} // namespace Core
