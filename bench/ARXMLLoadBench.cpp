// ARXML import: 100,000 UNITs in one package (the cost of building and registering imported
// objects), cantools' system-4.2 loaded a first and a second time (the second meets every UUID
// taken), tinyxml2's parse of canmatrix's ContainerTest alone as the floor, and the time from
// a Cancel during the 100,000-UNIT package to the end of the task.

#include "AUTOSAR/Foundation/ARXML.h"
#include "AUTOSAR/Foundation/LoadARXMLFile.h"
#include "AUTOSAR/Module.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"
#include "Core/ScheduledTask.h"
#include "Core/Task.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int Units = 100000;

std::string SharedFile(const char* name) {
	return (fs::path(TARQO_SOURCE_DIR) / ".." / "shared" / "testdata" / "arxml" / name).string();
}

std::string ReadAll(const std::string& path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

// The 100,000-UNIT file, written once and removed when the process exits.
const std::string& UnitsFile() {
	static const std::string path = [] {
		auto file = fs::temp_directory_path() / ("tarqo-arxml-units-" + std::to_string(getpid()) + ".arxml");
		std::ofstream out(file);
		out << "<?xml version=\"1.0\"?>\n<AUTOSAR><AR-PACKAGES><AR-PACKAGE><SHORT-NAME>Units</SHORT-NAME><ELEMENTS>\n";
		for (int i = 0; i < Units; ++i)
			out << "<UNIT><SHORT-NAME>u" << i << "</SHORT-NAME><DISPLAY-NAME>d" << i << "</DISPLAY-NAME></UNIT>\n";
		out << "</ELEMENTS></AR-PACKAGE></AR-PACKAGES></AUTOSAR>\n";
		return file.string();
	}();
	static const bool removeAtExit = [] {
		std::atexit([] {
			std::error_code ignored;
			fs::remove(UnitsFile(), ignored);
		});
		return true;
	}();
	(void)removeAtExit;
	return path;
}

std::shared_ptr<Core::Application> NewApplication() {
	Core::Logger::Instance().SetOutputToNone();
	auto app = Core::Application::New();
	app->Initialize(false, "");
	return app;
}

void BM_Load100kUnits(benchmark::State& state) {
	auto app = NewApplication();
	const auto& path = UnitsFile();
	for (auto _ : state) {
		auto document = AUTOSAR::Foundation::LoadARXMLFile(app.get(), path, nullptr, false, false);
		benchmark::DoNotOptimize(document.get());
		state.PauseTiming();
		document.reset();
		state.ResumeTiming();
	}
	// Seconds per unit built and added.
	state.counters["per_unit"] = benchmark::Counter(static_cast<double>(Units) * state.iterations(),
	                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Load100kUnits)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// arg 0: first load into a fresh application; 1: a second load while the first document lives.
void BM_LoadSystem42(benchmark::State& state) {
	const auto path = SharedFile("cantools__system-4.2.arxml");
	for (auto _ : state) {
		state.PauseTiming();
		auto app = NewApplication();
		std::shared_ptr<AUTOSAR::Foundation::ARXML> first;
		if (state.range(0))
			first = AUTOSAR::Foundation::LoadARXMLFile(app.get(), path, nullptr, false, false);
		state.ResumeTiming();
		auto document = AUTOSAR::Foundation::LoadARXMLFile(app.get(), path, nullptr, false, false);
		benchmark::DoNotOptimize(document.get());
		state.PauseTiming();
		document.reset();
		first.reset();
		app.reset();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_LoadSystem42)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ParseContainerTest(benchmark::State& state) {
	const std::string text = ReadAll(SharedFile("canmatrix__ARXMLContainerTest.arxml"));
	for (auto _ : state) {
		tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
		document.Parse(text.data(), text.size());
		benchmark::DoNotOptimize(document.FirstChildElement());
	}
	state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseContainerTest)->Unit(benchmark::kMillisecond);

// The same load through the module, as Python starts it: a scheduled task on its own thread.
void BM_Load100kUnitsAsTask(benchmark::State& state) {
	auto app = NewApplication();
	auto module = std::dynamic_pointer_cast<AUTOSAR::Module>(app->GetModuleManager()->GetModule("AUTOSAR"));
	const auto& path = UnitsFile();
	for (auto _ : state) {
		auto task = module->LoadARXML(path, false, false);
		benchmark::DoNotOptimize(task->Get().get());
		state.PauseTiming();
		task.reset();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_Load100kUnitsAsTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Cancels once the task processes the one package; the import checks for cancellation between
// packages, so the task ends when the package is done.
void BM_CancelDuringLargePackage(benchmark::State& state) {
	auto app = NewApplication();
	auto module = std::dynamic_pointer_cast<AUTOSAR::Module>(app->GetModuleManager()->GetModule("AUTOSAR"));
	const auto& path = UnitsFile();
	for (auto _ : state) {
		auto task = module->LoadARXML(path, false, false);
		while (task->Status() != "Processing package Units" && !task->Finished())
			std::this_thread::yield();
		auto cancelled = std::chrono::steady_clock::now();
		task->Cancel();
		while (!task->Finished())
			std::this_thread::yield();
		auto ended = std::chrono::steady_clock::now();
		state.SetIterationTime(std::chrono::duration<double>(ended - cancelled).count());
		try {
			task->Get();
		} catch (...) {
		}
	}
}
BENCHMARK(BM_CancelDuringLargePackage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
