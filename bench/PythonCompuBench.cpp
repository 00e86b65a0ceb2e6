// CompuMethod.InternalToPhysical called from Python: a linear compu method made
// and initialised through tarqo.Runtime, then called with a Python int, the way a script
// converts raw signal values. The call goes through the Python C API as a Python caller's would
// (argument conversion, overload dispatch, result conversion); the loop itself is native, so
// the figure is the cost of the call. Goal: at most 1 us per call (the native conversion is
// about 20 ns, CompuMethodBench).

#include "python/ModuleFrame.h"

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <memory>

namespace py = pybind11;

namespace {

// The interpreter starts with the first benchmark, from the program, and lives until exit.
void StartPython() {
	static const bool started = [] {
		tarqo_append_inittab();
		static py::scoped_interpreter interpreter;
		py::module_::import("sys").attr("path").attr("insert")(0, TARQO_PYTHON_DIR);
		py::module_::import("sys").attr("path").attr("insert")(1, TARQO_PYDEPS_DIR);
		py::module_::import("os").attr("environ")["PROTOCOL_BUFFERS_PYTHON_IMPLEMENTATION"] = "python";
		return true;
	}();
	(void)started;
}

struct Setup {
	py::object app, cm, convert, constraint;
	py::object values;
};

Setup& Linear() {
	StartPython();
	static auto* setup = [] {
		auto* s = new Setup;
		py::dict scope;
		py::exec(R"(
import tarqo
from morvadelle.tarqo.rpc.Runtime import CompuMethod_pb2 as C
app = tarqo.Core.Application.New()
app.Initialize(False)
config = C.CompuMethod()
scale = config.InternalToPhysical.add()
scale.Limits.LowerLimit.Value = "0"
scale.Limits.UpperLimit.Value = "65535"
scale.Rational.Numerator.extend([-40, 0.5])
scale.Rational.Denominator = 1
cm = tarqo.Runtime.CompuMethod.New(config)
cm.Initialize(app, "Linear")
constraint = tarqo.Runtime.DataConstraint()
values = list(range(1024))
assert cm.InternalToPhysical(100) == 10
)",
		         scope);
		s->app = scope["app"];
		s->cm = scope["cm"];
		s->convert = s->cm.attr("InternalToPhysical");
		s->constraint = scope["constraint"];
		s->values = scope["values"];
		return s;
	}();
	return *setup;
}

// Calls InternalToPhysical(value) or, with a constraint, InternalToPhysical(value, constraint).
void Calls(benchmark::State& state, bool withConstraint) {
	auto& setup = Linear();
	PyObject* convert = setup.convert.ptr();
	PyObject* values = setup.values.ptr();
	Py_ssize_t i = 0;
	for (auto _ : state) {
		PyObject* args[] = {PyList_GET_ITEM(values, i), setup.constraint.ptr()};
		PyObject* result = PyObject_Vectorcall(convert, args, withConstraint ? 2 : 1, nullptr);
		if (!result) {
			state.SkipWithError("InternalToPhysical raised");
			PyErr_Clear();
			break;
		}
		Py_DECREF(result);
		i = (i + 1) & 1023;
	}
	state.SetItemsProcessed(state.iterations());
}

void PythonInternalToPhysical(benchmark::State& state) {
	Calls(state, false);
}
BENCHMARK(PythonInternalToPhysical);

void PythonInternalToPhysicalWithConstraint(benchmark::State& state) {
	Calls(state, true);
}
BENCHMARK(PythonInternalToPhysicalWithConstraint);

// A Python loop over the same call, for comparison with what a script measures itself.
void PythonLoopInternalToPhysical(benchmark::State& state) {
	auto& setup = Linear();
	py::dict scope;
	scope["convert"] = setup.convert;
	scope["values"] = setup.values;
	py::exec("def run(n):\n    for i in range(n):\n        convert(values[i & 1023])\n", scope);
	py::object run = scope["run"];
	for (auto _ : state)
		run(1000);
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(PythonLoopInternalToPhysical);

} // namespace
