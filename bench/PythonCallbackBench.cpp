// A raise of a callback with one Python handler: from a native thread that holds no interpreter
// lock (the scheduler's dispatchers, drivers), and from Python through the class's __call__.
// Runs the embedded interpreter with tarqo built in.

#include "PythonInterpreter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace py = pybind11;

namespace {

using BenchSupport::Interpreter;

struct Handled {
	Handled() {
		py::gil_scoped_acquire held;
		handler = py::eval("lambda v: None");
		Core::AddPythonHandler(callback, handler);
	}
	Core::Callback<void(bool)> callback;
	py::object handler;
};

Handled& Shared() {
	Interpreter();
	static auto* shared = new Handled;
	return *shared;
}

// Reports the time of one raise for iterations of `batch` raises each.
void PerRaise(benchmark::State& state, int batch) {
	state.counters["per_raise"] =
	    benchmark::Counter(batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// From the thread the interpreter was started on (it keeps its Python thread state).
void RaiseFromInterpreterThread(benchmark::State& state) {
	auto& shared = Shared();
	for (auto _ : state)
		shared.callback(true);
	PerRaise(state, 1);
}

// From a native thread that never ran Python code: each raise enters the environment afresh.
void RaiseFromNativeThread(benchmark::State& state) {
	auto& shared = Shared();
	constexpr int batch = 1000;
	for (auto _ : state) {
		double seconds = 0;
		std::thread([&] {
			auto start = std::chrono::steady_clock::now();
			for (int i = 0; i < batch; ++i)
				shared.callback(true);
			seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		}).join();
		state.SetIterationTime(seconds);
	}
	PerRaise(state, batch);
}

// Python calls the callback object: argument conversion, the raise and the handler's call.
void RaiseFromPython(benchmark::State& state) {
	Interpreter();
	constexpr int batch = 1000;
	py::gil_scoped_acquire held;
	py::dict scope;
	py::exec(R"(
import time, tarqo
cb = tarqo.Core.Callback_2cfb0f7969()
cb.Add(lambda v: None)
def run(n):
    start = time.perf_counter()
    for _ in range(n):
        cb(True)
    return time.perf_counter() - start
)",
	         scope);
	py::object run = scope["run"];
	for (auto _ : state)
		state.SetIterationTime(run(batch).cast<double>());
	PerRaise(state, batch);
}

} // namespace

BENCHMARK(RaiseFromInterpreterThread);
BENCHMARK(RaiseFromNativeThread)->UseManualTime();
BENCHMARK(RaiseFromPython)->UseManualTime();
