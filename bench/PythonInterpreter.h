#pragma once
// The embedded interpreter of the Python benchmarks: tarqo built in and imported, its main
// environment registered, as an embedding program sets them up. Afterwards the calling thread
// holds no interpreter lock.

#include "python/Casters.h"
#include "python/HostedEnvironment.h"
#include "python/ModuleFrame.h"

#include <pybind11/embed.h>

#include <memory>

namespace BenchSupport {

inline void Interpreter() {
	static bool started = [] {
		tarqo_append_inittab();
		pybind11::initialize_interpreter();
		static auto environment = std::make_shared<tq::InterpreterEnvironment>("main", PyThreadState_Get());
		Core::EnvironmentProviders::Add(environment.get());
		pybind11::module_::import("tarqo");
		PyEval_SaveThread();
		return true;
	}();
	(void)started;
}

} // namespace BenchSupport
