// ARXML import: 100,000 UNITs in one package (the cost of building and registering imported
// objects), cantools' system-4.2 loaded a first and a second time (the second meets every UUID
// taken), tinyxml2's parse of canmatrix's ContainerTest alone as the floor, the time from a
// Cancel during the 100,000-UNIT package to the end of the task, and whole loads of canmatrix's
// ContainerTest and of a 29.4 MB file made of its packages repeated 40 times, each against
// canmatrix's loadp of the same file in the same run (bench/ARXMLLoadPeer.py): median seconds of
// 5 loads and the peak resident memory a load adds to its process.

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

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <vector>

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

// A file of this process under the temporary directory, written by `write` and removed when the
// process exits.
template <typename Write>
std::string TemporaryFile(const std::string& stem, Write&& write) {
	static std::vector<fs::path> made;
	auto file = fs::temp_directory_path() / (stem + std::to_string(getpid()) + ".arxml");
	{
		std::ofstream out(file);
		write(out);
	}
	if (made.empty())
		std::atexit([] {
			std::error_code ignored;
			for (const auto& path : made)
				fs::remove(path, ignored);
		});
	made.push_back(file);
	return file.string();
}

// The 100,000-UNIT file, written once.
const std::string& UnitsFile() {
	static const std::string path = TemporaryFile("tarqo-arxml-units-", [](std::ofstream& out) {
		out << "<?xml version=\"1.0\"?>\n<AUTOSAR><AR-PACKAGES><AR-PACKAGE><SHORT-NAME>Units</SHORT-NAME><ELEMENTS>\n";
		for (int i = 0; i < Units; ++i)
			out << "<UNIT><SHORT-NAME>u" << i << "</SHORT-NAME><DISPLAY-NAME>d" << i << "</DISPLAY-NAME></UNIT>\n";
		out << "</ELEMENTS></AR-PACKAGE></AR-PACKAGES></AUTOSAR>\n";
	});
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

// ContainerTest's AR-PACKAGES 40 times in one file, without UUID attributes (the packages of
// the same name are one package each, read 40 times). Written once.
const std::string& RepeatedFile() {
	static const std::string path = TemporaryFile("tarqo-arxml-repeated-", [](std::ofstream& out) {
		std::string text = ReadAll(SharedFile("canmatrix__ARXMLContainerTest.arxml"));
		text = std::regex_replace(text, std::regex(" UUID=\"[^\"]*\""), "");
		auto open = text.find("<AR-PACKAGES>") + 13;
		auto close = text.rfind("</AR-PACKAGES>");
		out << text.substr(0, open);
		for (int i = 0; i < 40; ++i)
			out.write(text.data() + open, static_cast<std::streamsize>(close - open));
		out << text.substr(close);
	});
	return path;
}

// A "VmRSS" / "VmHWM" figure of /proc/self/status, in bytes.
double StatusBytes(const char* key) {
	std::ifstream status("/proc/self/status");
	for (std::string line; std::getline(status, line);)
		if (line.rfind(key, 0) == 0)
			return std::strtod(line.c_str() + std::strlen(key) + 1, nullptr) * 1024;
	return -1;
}

// The peak resident memory (bytes) one load adds to the process: the heap is trimmed and the
// peak reset (clear_refs 5) before it, so the figure is the load's own; -1 without that support.
double PeakIncrease(Core::Application* app, const std::string& path) {
	malloc_trim(0);
	if (!(std::ofstream("/proc/self/clear_refs") << "5"))
		return -1;
	double baseline = StatusBytes("VmRSS:");
	auto document = AUTOSAR::Foundation::LoadARXMLFile(app, path, nullptr, false, false);
	return StatusBytes("VmHWM:") - baseline;
}

// canmatrix's median seconds and peak memory increase for the file; false when it cannot run.
bool Canmatrix(const std::string& path, double& seconds, double& bytes) {
	std::string command = "/usr/bin/python3 -I '" + (fs::path(TARQO_SOURCE_DIR) / "bench" / "ARXMLLoadPeer.py").string() +
	                      "' '" + path + "' 5 2>/dev/null";
	FILE* pipe = popen(command.c_str(), "r");
	if (!pipe)
		return false;
	int read = std::fscanf(pipe, "%lf %lf", &seconds, &bytes);
	return pclose(pipe) == 0 && read == 2;
}

// arg 0: ContainerTest (goal: at least 10 times canmatrix's speed, at most half its memory
// increase); arg 1: the 40-fold file (goal: at most 1.5 s and 300 MB, at least 10 times
// canmatrix's speed).
void BM_LoadAgainstCanmatrix(benchmark::State& state) {
	const std::string path = state.range(0) ? RepeatedFile() : SharedFile("canmatrix__ARXMLContainerTest.arxml");
	auto app = NewApplication();
	double peak = PeakIncrease(app.get(), path);
	std::vector<double> times;
	for (auto _ : state) {
		for (int i = 0; i < 5; ++i) {
			auto start = std::chrono::steady_clock::now();
			auto document = AUTOSAR::Foundation::LoadARXMLFile(app.get(), path, nullptr, false, false);
			times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
			document.reset();
		}
		std::sort(times.begin(), times.end());
		state.SetIterationTime(times[times.size() / 2]);
	}
	double median = times[times.size() / 2];
	state.counters["ms"] = median * 1e3;
	state.counters["peak_MB"] = peak / 1e6;
	double peerSeconds = 0, peerBytes = 0;
	if (!Canmatrix(path, peerSeconds, peerBytes)) {
		state.SetLabel("canmatrix not run: python3-canmatrix with python3-lxml is missing");
		return;
	}
	state.counters["canmatrix_ms"] = peerSeconds * 1e3;
	state.counters["canmatrix_peak_MB"] = peerBytes / 1e6;
	state.counters["speedup"] = peerSeconds / median;
	state.counters["peak_ratio"] = peerBytes > 0 ? peak / peerBytes : 0;
}
BENCHMARK(BM_LoadAgainstCanmatrix)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
