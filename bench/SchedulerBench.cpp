// Scheduler figures: how closely real time keeps the main callback's 1 ms period, and how many
// steps per second stepped time takes with one or several threads in lock-step.
#include "Core/ObjectModelSupport.h"
#include "Runtime/Scheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::shared_ptr<Runtime::Scheduler> MakeScheduler(Core::Application& app) {
	auto scheduler = Runtime::Scheduler::New();
	scheduler->Initialize(&app, "Scheduler");
	return scheduler;
}

// Periods between raises of the main callback over two seconds of real time; the counters give
// the lateness against 1 ms at the median, the 99th percentile and the worst, in microseconds.
void RealTimeJitter(benchmark::State& state) {
	auto app = TestSupport::TestApplication::New();
	for (auto _ : state) {
		auto scheduler = MakeScheduler(*app);
		std::vector<Clock::time_point> raises;
		raises.reserve(8000);
		auto handle = scheduler->GetMainCallback().Add([&](Runtime::Scheduler*) { raises.push_back(Clock::now()); });
		scheduler->Start();
		std::this_thread::sleep_for(2s);
		scheduler->Stop();

		std::vector<double> lateness;
		for (std::size_t i = 1; i < raises.size(); ++i)
			lateness.push_back(std::chrono::duration<double, std::micro>(raises[i] - raises[i - 1]).count() - 1000.0);
		std::sort(lateness.begin(), lateness.end());
		auto at = [&](double q) { return lateness.empty() ? 0.0 : lateness[std::size_t(q * (lateness.size() - 1))]; };
		state.counters["p50_late_us"] = at(0.5);
		state.counters["p99_late_us"] = at(0.99);
		state.counters["max_late_us"] = lateness.empty() ? 0.0 : lateness.back();
		state.counters["raises_per_s"] = double(raises.size()) / 2.0;
	}
}
BENCHMARK(RealTimeJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stepped time with Arg() threads, each waiting 1 ms of scheduler time per step.
void SteppedTimeSteps(benchmark::State& state) {
	const int threads = int(state.range(0));
	constexpr int kSteps = 100000;
	auto app = TestSupport::TestApplication::New();
	for (auto _ : state) {
		auto scheduler = MakeScheduler(*app);
		scheduler->Realtime(false);
		std::vector<std::future<void>> done;
		for (int t = 0; t < threads; ++t) {
			auto finished = std::make_shared<std::promise<void>>();
			done.push_back(finished->get_future());
			scheduler->QueueThreadFunction([finished](Runtime::Scheduler* s) {
				for (int i = 0; i < kSteps; ++i)
					s->WaitFor(1ms);
				finished->set_value();
			});
		}
		scheduler->Start();
		for (auto& f : done)
			f.get();
		scheduler->Stop();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
	state.counters["steps_per_s"] = benchmark::Counter(double(state.iterations()) * kSteps, benchmark::Counter::kIsRate);
}
BENCHMARK(SteppedTimeSteps)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
