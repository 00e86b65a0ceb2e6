#pragma once
// Out-of-process checkers (the system python3 with python-can and scapy, tshark) and classic
// pcap files for them. A checker that is absent makes the test skip with the reason.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace FramesTest {

inline constexpr const char* SystemPython = "/usr/bin/python3";
inline constexpr const char* Tshark = "/usr/bin/tshark";

struct CommandResult {
	int status = -1;
	std::string output;
};

// Runs a shell command, standard error discarded, and collects its standard output.
inline CommandResult RunCommand(const std::string& command) {
	CommandResult result;
	FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
	if (!pipe)
		return result;
	std::array<char, 4096> buffer;
	std::size_t n;
	while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
		result.output.append(buffer.data(), n);
	const int status = ::pclose(pipe);
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return result;
}

inline std::string Quote(const std::string& text) {
	std::string quoted = "'";
	for (char c : text)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return quoted + "'";
}

// The reason a Python checker cannot run (no system python3, or the module is missing), or
// nothing when it can.
inline std::optional<std::string> PythonModuleMissing(const std::string& module) {
	if (::access(SystemPython, X_OK) != 0)
		return std::string(SystemPython) + " is not installed";
	if (RunCommand(std::string(SystemPython) + " -c " + Quote("import " + module)).status != 0)
		return "the Python module " + module + " is not installed for " + SystemPython;
	return std::nullopt;
}

inline std::optional<std::string> TsharkMissing() {
	if (::access(Tshark, X_OK) != 0)
		return std::string(Tshark) + " is not installed";
	return std::nullopt;
}

// Runs a Python script with the system python3.
inline CommandResult RunPython(const std::string& script) {
	return RunCommand(std::string(SystemPython) + " -c " + Quote(script));
}

// A directory of its own, removed with everything in it.
struct TempDir {
	std::filesystem::path path;
	TempDir() {
		std::random_device random;
		path = std::filesystem::temp_directory_path() / ("tarqo-frames-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
		std::filesystem::create_directories(path);
	}
	~TempDir() {
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
	std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// Writes a classic little-endian microsecond pcap file of Ethernet frames.
inline void WritePcap(const std::filesystem::path& path, const std::vector<std::vector<uint8_t>>& frames) {
	std::ofstream out(path, std::ios::binary);
	auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
	auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
	put32(0xa1b2c3d4);
	put16(2);
	put16(4);
	put32(0);
	put32(0);
	put32(65535);
	put32(1);
	uint32_t second = 1;
	for (const auto& frame : frames) {
		put32(second++);
		put32(0);
		put32(static_cast<uint32_t>(frame.size()));
		put32(static_cast<uint32_t>(frame.size()));
		out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
	}
}

// The frames of a classic pcap file (either byte order, micro- or nanosecond), or nothing when
// the file cannot be read as one.
inline std::optional<std::vector<std::vector<uint8_t>>> ReadPcap(const std::filesystem::path& path, uint32_t* linkType = nullptr) {
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return std::nullopt;
	std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (file.size() < 24)
		return std::nullopt;
	uint32_t magic;
	std::memcpy(&magic, file.data(), 4);
	bool swap;
	if (magic == 0xa1b2c3d4 || magic == 0xa1b23c4d)
		swap = false;
	else if (magic == 0xd4c3b2a1 || magic == 0x4d3cb2a1)
		swap = true;
	else
		return std::nullopt;
	auto read32 = [&](std::size_t at) {
		uint32_t v;
		std::memcpy(&v, file.data() + at, 4);
		return swap ? __builtin_bswap32(v) : v;
	};
	if (linkType)
		*linkType = read32(20);
	std::vector<std::vector<uint8_t>> frames;
	std::size_t at = 24;
	while (at + 16 <= file.size()) {
		const uint32_t captured = read32(at + 8);
		at += 16;
		if (captured > file.size() - at)
			return std::nullopt;
		frames.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + captured));
		at += captured;
	}
	return frames;
}

// The shared test data directory beside the source tree (../shared/testdata), if present: found
// from TARQO_SOURCE_DIR (set by ctest) or from the test executable (build/tests/...).
inline std::optional<std::filesystem::path> SharedTestData(const std::string& relative) {
	std::vector<std::filesystem::path> roots;
	if (const char* source = std::getenv("TARQO_SOURCE_DIR"))
		roots.emplace_back(source);
	std::error_code error;
	auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
	if (!error)
		roots.push_back(exe.parent_path().parent_path().parent_path());
	for (const auto& root : roots) {
		auto path = root / ".." / "shared" / "testdata" / relative;
		if (std::filesystem::exists(path, error))
			return path;
	}
	return std::nullopt;
}

} // namespace FramesTest
