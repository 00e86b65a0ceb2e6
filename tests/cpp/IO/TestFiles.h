#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Logger.h"

namespace IOTest {

// A fresh directory for one test, removed afterwards.
class TempDir {
public:
	TempDir() {
		std::string pattern = (std::filesystem::temp_directory_path() / "tarqo-test-XXXXXX").string();
		if (!mkdtemp(pattern.data()))
			throw std::runtime_error("mkdtemp failed");
		path = std::filesystem::canonical(pattern);
	}
	~TempDir() {
		std::error_code ec;
		std::filesystem::remove_all(path, ec);
	}
	std::string operator/(const std::string& name) const { return (path / name).string(); }

	std::filesystem::path path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
	std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// The message of what the call throws as E; fails the test when it throws nothing.
template <typename E = std::exception, typename F>
std::string ErrorOf(F&& call) {
	try {
		call();
	} catch (const E& e) {
		return e.what();
	}
	ADD_FAILURE() << "no exception";
	return {};
}

inline std::string Pattern(size_t size, unsigned seed = 1) {
	std::string bytes(size, '\0');
	uint32_t state = seed;
	for (char& c : bytes) {
		state = state * 1103515245u + 12345u;
		c = static_cast<char>(state >> 16);
	}
	return bytes;
}

// Runs a shell command; its exit status.
inline int Run(const std::string& command) {
	return std::system(command.c_str());
}

// Collects the log lines of one tag while it lives.
class LogCapture {
public:
	explicit LogCapture(std::string tag_) : tag(std::move(tag_)) {
		previousFilter = Core::Logger::Instance().FilterLevel();
		previousOutput = Core::Logger::Instance().GetOutput();
		Core::Logger::Instance().FilterLevel(Core::Logger::Level::Verbose);
		Core::Logger::Instance().SetOutputToNone();
		handle = Core::Logger::Instance().AddListener([this](Core::Logger::Level level, std::string_view t, std::string_view message, std::optional<double>) {
			if (t == tag) {
				std::lock_guard lock(mutex);
				lines.emplace_back(level, std::string(message));
			}
		});
	}
	~LogCapture() {
		Core::Logger::Instance().RemoveListener(handle);
		Core::Logger::Instance().FilterLevel(previousFilter);
		if (previousOutput != Core::Logger::Output::File)
			Core::Logger::Instance().SetOutput(previousOutput);
	}
	std::vector<std::pair<Core::Logger::Level, std::string>> Lines() {
		std::lock_guard lock(mutex);
		return lines;
	}

private:
	std::string tag;
	Core::Logger::Level previousFilter;
	Core::Logger::Output previousOutput;
	Core::Logger::ListenerHandle handle;
	std::mutex mutex;
	std::vector<std::pair<Core::Logger::Level, std::string>> lines;
};

} // namespace IOTest
