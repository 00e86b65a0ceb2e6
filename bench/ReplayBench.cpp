// Replay of a 1 M-frame PCAP under a scheduler in stepped time, with the source's ticker, into a
// native counter on the Ethernet driver's OnEvent (goal: at least 500 k frames/s). The frames lie
// 1 ms apart, so every frame is a step of its own: the rate includes the scheduler's stepping.
// The file is generated into /tmp/tarqo-replay-bench (kept for later runs, never committed).
#include <benchmark/benchmark.h>

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Frames/BufferSource.h"
#include "Frames/Driver.h"
#include "Frames/ModuleImpl.h"
#include "Runtime/Scheduler.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr uint64_t replayFrames = 1'000'000;

void Put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

const fs::path& ReplayFile() {
	static const fs::path path = [] {
		const fs::path dir = "/tmp/tarqo-replay-bench";
		fs::create_directories(dir);
		auto file = dir / "replay-1M.pcap";
		if (fs::exists(file))
			return file;
		std::ofstream out(file, std::ios::binary);
		for (uint32_t v : {0xA1B2C3D4u, 0x00040002u, 0u, 0u, 65535u, 1u})
			Put32(out, v);
		std::vector<char> frame(64, 0x5A);
		for (uint64_t i = 0; i < replayFrames; ++i) {
			Put32(out, static_cast<uint32_t>(1700000000 + i / 1000));
			Put32(out, static_cast<uint32_t>(i % 1000 * 1000));
			Put32(out, 64);
			Put32(out, 64);
			out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
		}
		return file;
	}();
	return path;
}

void BM_ReplayWithTicker(benchmark::State& state) {
	auto app = Core::Application::New();
	app->Initialize(false, "");
	auto module = std::dynamic_pointer_cast<Frames::ModuleImpl>(app->GetModuleManager()->GetModule("Frames"));
	auto source = module->NewSourceFromBuffer(module->OpenBuffer(ReplayFile().string())->Execute());
	source->Initialize(app.get(), "replay BufferSource");
	auto scheduler = Runtime::Scheduler::New();
	scheduler->Initialize(app.get(), "Scheduler");
	scheduler->Realtime(false);
	scheduler->AddComponent(source);
	source->Open()->Execute();
	source->Start()->Execute();
	source->Loop(false);
	scheduler->Ticker(source->MakeSchedulerTicker());
	uint64_t counted = 0;
	auto counter = source->AvailableDrivers().at(0)->OnEvent().Add([&](const auto&) { ++counted; });
	for (auto _ : state) {
		counted = 0;
		source->Paused(false);
		scheduler->Start();
		while (!source->Paused())
			scheduler->WaitFor(std::chrono::nanoseconds(0));
		scheduler->Stop();
		if (counted != replayFrames) {
			state.SkipWithError("not every frame was replayed");
			break;
		}
	}
	state.counters["frames_per_s"] =
	    benchmark::Counter(static_cast<double>(replayFrames) * state.iterations(), benchmark::Counter::kIsRate);
	counter.reset();
	scheduler.reset();
	source.reset();
	module.reset();
	app->Free();
}

BENCHMARK(BM_ReplayWithTicker)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
