#include "Core/Environment.h"

#include <Python.h>

#include <stdexcept>

#include "Core/EnvironmentProvider.h"

namespace Core {

std::shared_ptr<Environment> CallingThreadEnvironment() {
	PyThreadState* state = _PyThreadState_UncheckedGet();
	if (auto environment = EnvironmentProviders::GetEnvironment(state))
		return environment;
	if (state && PyThreadState_GetInterpreter(state) == PyInterpreterState_Main())
		if (auto environment = EnvironmentProviders::GetEnvironment(nullptr))
			return environment;
	throw std::runtime_error("No Python environment is known for the calling thread");
}

} // namespace Core
