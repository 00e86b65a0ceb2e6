// Point submission into an environment: stamping, the trace of the point's traceable and one
// native OnPoint handler. Every thread submits the points of its own traceable.

#include "Runtime/RuntimeTestSupport.h"

#include "Runtime/Environment.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>

namespace {

struct Shared {
	Shared() {
		env->Initialize(app.get(), "Env");
		env->InitializeEnvironment(scheduler.get(), nullptr);
		handle = env->OnPoint().Add([](const std::shared_ptr<Runtime::Point>& point) { benchmark::DoNotOptimize(point.get()); });
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<Runtime::Environment> env = Runtime::Environment::New();
	Core::CallbackHandle handle;
};

Shared& Setup() {
	static Shared shared;
	return shared;
}

// A point that already carries its timestamp, as points from the stacks do.
void SubmitStampedPoint(benchmark::State& state) {
	auto& shared = Setup();
	auto traceable = TestSupport::TestTraceable::New();
	auto point = TestSupport::TestPoint::New(traceable);
	point->TimestampSet(Runtime::Timestamp(std::chrono::nanoseconds(1)));
	for (auto _ : state)
		shared.env->SubmitPoint(point.Point());
	state.SetItemsProcessed(state.iterations());
}

// An unstamped point still being consumed: the environment stamps it with the scheduler's time.
void SubmitUnstampedPoint(benchmark::State& state) {
	auto& shared = Setup();
	auto traceable = TestSupport::TestTraceable::New();
	auto point = TestSupport::TestPoint::New(traceable);
	for (auto _ : state) {
		point->TimestampSet(Runtime::Timestamp());
		shared.env->SubmitPoint(point.Point());
	}
	state.SetItemsProcessed(state.iterations());
}

// A new point per submission, made and released as a producer would.
void SubmitNewPoint(benchmark::State& state) {
	auto& shared = Setup();
	auto traceable = TestSupport::TestTraceable::New();
	for (auto _ : state) {
		auto point = TestSupport::TestPoint::New(traceable);
		shared.env->SubmitPoint(point.Point());
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(SubmitStampedPoint)->ThreadRange(1, 16)->UseRealTime();
BENCHMARK(SubmitUnstampedPoint)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(SubmitNewPoint)->Threads(1)->Threads(16)->UseRealTime();
