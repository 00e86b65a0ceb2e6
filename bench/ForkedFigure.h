#pragma once
// A figure measured in a forked child, so that the child may move into network namespaces of
// its own without touching the benchmark process.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace benchsupport {

// Runs measure() in a forked child and answers the figure it returned; negative when the child
// could not run or report (measure() answers a negative figure for "unavailable" too).
template <typename Measure>
double FigureOfForkedChild(Measure&& measure) {
	int result[2];
	if (pipe(result) != 0)
		return -1;
	const pid_t child = fork();
	if (child == 0) {
		close(result[0]);
		const double figure = measure();
		if (write(result[1], &figure, sizeof figure) != sizeof figure) {
		}
		_exit(0);
	}
	close(result[1]);
	double figure = -1;
	if (child < 0 || read(result[0], &figure, sizeof figure) != sizeof figure)
		figure = -1;
	close(result[0]);
	if (child > 0)
		waitpid(child, nullptr, 0);
	return figure;
}

// One iteration reporting the figure as the counter, or skipped with the reason when negative.
inline void ReportFigure(benchmark::State& state, double figure, const char* counter, const char* unavailable) {
	for (auto _ : state) {
	}
	if (figure < 0) {
		state.SkipWithError(unavailable);
		return;
	}
	state.counters[counter] = figure;
}

// Writes 64 KB blocks to the connected socket for one second and answers the bytes per second.
inline double BytesPerSecondWritten(int s) {
	std::vector<char> data(1 << 16, 'k');
	uint64_t sent = 0;
	const auto start = std::chrono::steady_clock::now();
	while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
		const ssize_t n = write(s, data.data(), data.size());
		if (n <= 0)
			break;
		sent += static_cast<uint64_t>(n);
	}
	return static_cast<double>(sent) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace benchsupport
