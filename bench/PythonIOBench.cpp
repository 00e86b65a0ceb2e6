// Whole-file loads as tarqo.IO.Util.LoadFile makes them: through a memory mapping (the default),
// whose cost should not grow with the file, and through a stream read in 4096-byte chunks into
// one buffer (noMemoryMap), which should run at memory speed. The Python call adds one argument
// conversion to the native call measured here. Files of 16, 64 and 256 MiB are written once
// into the temporary directory and removed at exit.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Core/BytesView.h"
#include "IO/StdFilesystem.h"
#include "IO/Util/Util.h"

namespace {

class Files {
public:
	~Files() {
		std::error_code ec;
		std::filesystem::remove_all(dir, ec);
	}

	const std::string& Of(uint64_t mebibytes) {
		auto& path = paths[mebibytes];
		if (path.empty()) {
			if (dir.empty()) {
				std::string pattern = (std::filesystem::temp_directory_path() / "tarqo-bench-XXXXXX").string();
				if (!mkdtemp(pattern.data()))
					throw std::runtime_error("mkdtemp failed");
				dir = pattern;
			}
			path = dir + "/" + std::to_string(mebibytes) + ".bin";
			std::vector<char> block(1 << 20);
			for (size_t i = 0; i < block.size(); ++i)
				block[i] = static_cast<char>(i * 7 + i / 251);
			std::ofstream out(path, std::ios::binary);
			for (uint64_t i = 0; i < mebibytes; ++i)
				out.write(block.data(), static_cast<std::streamsize>(block.size()));
		}
		return path;
	}

private:
	std::string dir;
	std::map<uint64_t, std::string> paths;
};

Files& TheFiles() {
	static Files files;
	return files;
}

void Load(benchmark::State& state, bool noMemoryMap) {
	const std::string& path = TheFiles().Of(static_cast<uint64_t>(state.range(0)));
	IO::OSFilesystem fs;
	uint64_t bytes = 0;
	for (auto _ : state) {
		Core::BytesView view = IO::Util::LoadFile(fs, path, nullptr, noMemoryMap);
		benchmark::DoNotOptimize(view.data());
		bytes += view.size();
	}
	state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void LoadFileMapped(benchmark::State& state) {
	Load(state, false);
}

void LoadFileThroughStream(benchmark::State& state) {
	Load(state, true);
}

// A mapped load whose bytes are all read once: what a caller that hashes the file pays.
void LoadFileMappedAndTouched(benchmark::State& state) {
	const std::string& path = TheFiles().Of(static_cast<uint64_t>(state.range(0)));
	IO::OSFilesystem fs;
	uint64_t bytes = 0;
	for (auto _ : state) {
		Core::BytesView view = IO::Util::LoadFile(fs, path);
		uint64_t sum = 0;
		for (size_t i = 0; i < view.size(); i += 4096)
			sum += view.data()[i];
		benchmark::DoNotOptimize(sum);
		bytes += view.size();
	}
	state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

} // namespace

BENCHMARK(LoadFileMapped)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadFileThroughStream)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFileMappedAndTouched)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
