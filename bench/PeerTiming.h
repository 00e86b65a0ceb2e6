#pragma once
// A peer timed out of process: a script for the system python3 that prints one number (the
// nanoseconds per item). The benchmark is skipped with the reason when the script cannot run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchsupport {

// Runs the script once per iteration and reports its figure as the counter ns_per_frame;
// `missing` names what is absent when the script fails.
inline void RunPythonPeer(benchmark::State& state, const std::string& script, const char* missing) {
	double nanos = 0;
	for (auto _ : state) {
		FILE* pipe = ::popen(("/usr/bin/python3 -c \"" + script + "\" 2>/dev/null").c_str(), "r");
		if (!pipe) {
			state.SkipWithError("cannot run /usr/bin/python3");
			return;
		}
		char line[128] = {};
		const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
		const int status = ::pclose(pipe);
		if (!read || status != 0) {
			state.SkipWithError(missing);
			return;
		}
		nanos = std::strtod(line, nullptr);
	}
	state.counters["ns_per_frame"] = nanos;
}

} // namespace benchsupport
