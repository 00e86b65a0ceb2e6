#include "Core/Function.h"

#include <Python.h>

#include "Core/Environment.h"
#include "Core/Logger.h"

namespace Core {

PythonCallable::PythonCallable(const PythonCallable& other) : environment(other.environment), callable(other.callable) {
	Py_XINCREF(callable);
}

PythonCallable& PythonCallable::operator=(const PythonCallable& other) {
	environment = other.environment;
	if (callable != other.callable) {
		Py_XINCREF(other.callable);
		Py_XDECREF(std::exchange(callable, other.callable));
	}
	return *this;
}

PythonCallable& PythonCallable::operator=(PythonCallable&& other) noexcept {
	if (this != &other) {
		Py_XDECREF(std::exchange(callable, std::exchange(other.callable, nullptr)));
		environment = std::move(other.environment);
	}
	return *this;
}

PythonCallable::~PythonCallable() { Py_XDECREF(callable); }

namespace FunctionDetail {

bool Enter(Environment& environment) { return environment.Enter(); }

void Leave(Environment& environment) noexcept { environment.Leave(); }

void ThrowUnableToEnter(Environment& environment) {
	throw std::runtime_error("Unable to enter " + environment.Description());
}

void ThrowEmpty() { throw std::runtime_error("Call of empty function"); }

void ThrowNoEnvironment() {
	throw std::invalid_argument("A Python callable cannot be stored without its Python environment");
}

void Release(PythonCallable& holder) noexcept {
	if (!holder.callable)
		return;
	bool entered = false;
	if (holder.environment) {
		try {
			entered = holder.environment->Enter();
		} catch (...) {
		}
	}
	if (entered) {
		Py_DECREF(std::exchange(holder.callable, nullptr));
		holder.environment->Leave();
		return;
	}
	holder.callable = nullptr;
	try {
		Log("Function").d() << "Leaking Python function";
	} catch (...) {
	}
}

} // namespace FunctionDetail

} // namespace Core
