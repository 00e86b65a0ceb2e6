// DBC import: the full load of the largest shared file (opendbc's Ford) and of VW MQB, each with
// the rise of the process's peak resident size it causes; the statement reader alone on Ford
// (MB/s); and generated files of N messages with 5 BA_ statements each (N = 1,000 and 10,000),
// whose times should grow no faster than N. bench/DBCLoadBench.py runs this next to canmatrix,
// one full-load benchmark per process.

#include "Communication/DBCImpl.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string SharedFile(const std::string& name) {
	return (fs::path(TARQO_SOURCE_DIR) / ".." / "shared" / "testdata" / "dbc" / name).string();
}

std::string ReadAll(const std::string& path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

std::shared_ptr<Core::Application> NewApplication() {
	Core::Logger::Instance().SetOutputToNone();
	auto app = Core::Application::New();
	app->Initialize(false, "");
	app->GetModuleManager()->GetModule("IO");
	return app;
}

long PeakRSSKiB() {
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	return usage.ru_maxrss;
}

// The peak resident size rise of the first load in the process: run one file per process
// (--benchmark_filter) for a figure that no earlier load has raised the peak for.
void LoadFile(benchmark::State& state, const std::string& name) {
	static long rise = -1;
	auto app = NewApplication();
	const auto path = SharedFile(name);
	for (auto _ : state) {
		const long before = rise < 0 ? PeakRSSKiB() : 0;
		auto database = Communication::DBCImpl::Load(path, app.get(), nullptr, false, false, true);
		benchmark::DoNotOptimize(database.get());
		if (rise < 0)
			rise = PeakRSSKiB() - before;
		state.PauseTiming();
		database.reset();
		state.ResumeTiming();
	}
	state.counters["peak_rss_rise_kib"] = static_cast<double>(rise);
}

void BM_LoadFord(benchmark::State& state) {
	LoadFile(state, "opendbc__ford_lincoln_base_pt.dbc");
}
BENCHMARK(BM_LoadFord)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadVWMQB(benchmark::State& state) {
	LoadFile(state, "opendbc__vw_mqb.dbc");
}
BENCHMARK(BM_LoadVWMQB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFordStatements(benchmark::State& state) {
	auto app = NewApplication();
	const std::string text = ReadAll(SharedFile("opendbc__ford_lincoln_base_pt.dbc"));
	auto database = std::make_shared<Communication::DBCImpl>();
	database->Initialize(app.get(), "ford.dbc");
	for (auto _ : state) {
		database->ReadText(Core::BytesView(text.data(), text.size()), "ford.dbc", app.get(), nullptr, false);
		benchmark::DoNotOptimize(database->GetDocument());
	}
	state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadFordStatements)->Unit(benchmark::kMillisecond);

// N messages of four signals with five attribute values each.
std::string Generated(int messages) {
	std::ostringstream out;
	out << "BU_: A B\n"
	       "BA_DEF_ BO_ \"GenMsgSendType\" ENUM \"cyclic\",\"spontaneous\";\n"
	       "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;\n"
	       "BA_DEF_ BO_ \"GenMsgDelayTime\" INT 0 65535;\n"
	       "BA_DEF_ BO_ \"Extra\" STRING ;\n"
	       "BA_DEF_ SG_ \"SigAttr\" INT 0 100;\n";
	for (int i = 0; i < messages; ++i) {
		out << "BO_ " << i << " M" << i << ": 8 A\n";
		for (int s = 0; s < 4; ++s)
			out << " SG_ S" << s << " : " << 16 * s << "|16@1+ (0.5,-10) [0|0] \"u\" B\n";
	}
	for (int i = 0; i < messages; ++i)
		out << "BA_ \"GenMsgSendType\" BO_ " << i << " 0;\n"
		    << "BA_ \"GenMsgCycleTime\" BO_ " << i << " 100;\n"
		    << "BA_ \"GenMsgDelayTime\" BO_ " << i << " 5;\n"
		    << "BA_ \"Extra\" BO_ " << i << " \"x\";\n"
		    << "BA_ \"SigAttr\" SG_ " << i << " S3 7;\n";
	return out.str();
}

// One load per size (freeing 400,000 objects between loads takes seconds).
void BM_LoadGenerated(benchmark::State& state) {
	auto app = NewApplication();
	const std::string text = Generated(static_cast<int>(state.range(0)));
	for (auto _ : state) {
		auto database = std::make_shared<Communication::DBCImpl>();
		database->Initialize(app.get(), "generated.dbc");
		database->LoadText(std::string_view(text), "generated.dbc", app.get(), nullptr, false, true);
		benchmark::DoNotOptimize(database.get());
		state.PauseTiming();
		database.reset();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_LoadGenerated)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
