// Environment::SubmitPoint from a native thread (a dispatcher, a driver) into an environment whose
// OnPoint has one Python handler: stamping, the trace's record and the handler's call inside
// the Python environment. Runs the embedded interpreter with tarqo built in.

#include "PythonInterpreter.h"

#include "Runtime/Environment.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/SystemSignalPoint.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

using BenchSupport::Interpreter;

// Submits `batch` fresh points of one system signal from a new native thread per iteration.
void SubmitFromNativeThread(benchmark::State& state) {
	Interpreter();
	auto env = Runtime::Environment::New();
	auto signal = Runtime::SystemSignal::New();
	{
		py::gil_scoped_acquire held;
		Core::AddPythonHandler(env->OnPoint(), tq::Callable(py::eval("lambda p: None")));
	}
	constexpr int batch = 1000;
	std::vector<std::shared_ptr<Runtime::Point>> points;
	for (auto _ : state) {
		state.PauseTiming();
		points.clear();
		for (int i = 0; i < batch; ++i)
			points.push_back(signal->NewPoint(Runtime::Value(Core::Numeric(int64_t(i))), std::nullopt, true,
			                                  Runtime::Timestamp(std::chrono::nanoseconds(1)))
			                     .Point());
		state.ResumeTiming();
		double seconds = 0;
		std::thread([&] {
			auto start = std::chrono::steady_clock::now();
			for (const auto& point : points)
				env->SubmitPoint(point);
			seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		}).join();
		state.SetIterationTime(seconds);
	}
	state.counters["per_point"] =
	    benchmark::Counter(batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	py::gil_scoped_acquire held;
	env.reset();
}

} // namespace

BENCHMARK(SubmitFromNativeThread)->UseManualTime();
