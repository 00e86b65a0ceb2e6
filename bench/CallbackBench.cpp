// Raising one Core::Callback whose handler list does not change, with 0, 1 and 8 native
// handlers, from 1 and 16 threads at once. Reports raises per second (items_per_second). The
// handlers write nothing shared, so what scales or not is the raise itself.

#include "Core/Callback.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

template <int Handlers>
struct Raised {
	Raised() {
		for (int i = 0; i < Handlers; ++i)
			handles.push_back(callback.Add([](int value) { benchmark::DoNotOptimize(value); }));
	}
	Core::Callback<void(int)> callback;
	std::vector<Core::CallbackHandle> handles;
};

template <int Handlers>
void Raise(benchmark::State& state) {
	static Raised<Handlers> raised;
	const auto& callback = raised.callback;
	int value = state.thread_index();
	for (auto _ : state)
		callback(value);
	state.SetItemsProcessed(state.iterations());
}

// A raise of a callback whose list another thread changes all the time: the raising threads
// take new snapshots now and then; measured to show the slow path stays sane.
void RaiseWhileChanging(benchmark::State& state) {
	static Raised<1> raised;
	static std::atomic<bool> stop{false};
	static std::thread changer;
	if (state.thread_index() == 0) {
		stop = false;
		changer = std::thread([] {
			while (!stop.load()) {
				auto handle = raised.callback.Add([](int value) { benchmark::DoNotOptimize(value); });
				std::this_thread::sleep_for(std::chrono::microseconds(100));
			}
		});
	}
	for (auto _ : state)
		raised.callback(1);
	state.SetItemsProcessed(state.iterations());
	if (state.thread_index() == 0) {
		stop = true;
		changer.join();
	}
}

} // namespace

BENCHMARK(Raise<0>)->Name("Raise/handlers:0")->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(Raise<1>)->Name("Raise/handlers:1")->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(Raise<8>)->Name("Raise/handlers:8")->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(RaiseWhileChanging)->Threads(1)->Threads(16)->UseRealTime();
