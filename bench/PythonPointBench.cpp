// Reading a system signal point from Python: PhysicalValue (a float), InternalValue (an int)
// and Timestamp (a view into the point) of a point made by SystemSignal.NewPoint, the way a
// handler reads the points it receives. The reads go through the Python C API as a Python
// caller's attribute access would (property lookup, the native accessor, the value
// conversion); the loop itself is native, so the figure is the cost of one read. Goal: at most
// 300 ns per property read.

#include "python/ModuleFrame.h"

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

namespace py = pybind11;

namespace {

// The interpreter starts with the first benchmark, from the program, and lives until exit.
py::object& SignalPoint() {
	static auto* point = [] {
		tarqo_append_inittab();
		static py::scoped_interpreter interpreter;
		py::module_::import("sys").attr("path").attr("insert")(0, TARQO_PYTHON_DIR);
		py::module_::import("sys").attr("path").attr("insert")(1, TARQO_PYDEPS_DIR);
		py::module_::import("os").attr("environ")["PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION"] = "python";
		py::dict scope;
		py::exec(R"(
import tarqo
R = tarqo.Runtime
signal = R.SystemSignal.New()
handle = signal.NewPoint(12.5, 100, True, R.Timestamp(1500))
point = handle.Point
assert point.PhysicalValue == 12.5 and point.InternalValue == 100
)",
		         scope);
		return new py::object(scope);
	}();
	return *point;
}

void Reads(benchmark::State& state, const char* name) {
	py::dict scope = SignalPoint();
	PyObject* point = scope["point"].ptr();
	py::str attribute(name);
	for (auto _ : state) {
		PyObject* result = PyObject_GetAttr(point, attribute.ptr());
		if (!result) {
			state.SkipWithError("the property raised");
			PyErr_Clear();
			break;
		}
		Py_DECREF(result);
	}
	state.SetItemsProcessed(state.iterations());
}

void PythonPhysicalValue(benchmark::State& state) {
	Reads(state, "PhysicalValue");
}
BENCHMARK(PythonPhysicalValue);

void PythonInternalValue(benchmark::State& state) {
	Reads(state, "InternalValue");
}
BENCHMARK(PythonInternalValue);

void PythonTimestamp(benchmark::State& state) {
	Reads(state, "Timestamp");
}
BENCHMARK(PythonTimestamp);

} // namespace
