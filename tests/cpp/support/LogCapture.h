#pragma once
// Records the log lines written while it lives (Debug included) and silences the output.

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Core/Logger.h"

namespace testsupport {

class LogCapture {
public:
	struct Line {
		Core::Logger::Level level;
		std::string tag;
		std::string message;
		bool operator==(const Line&) const = default;
		friend void PrintTo(const Line& line, std::ostream* os) {
			*os << Core::Logger::LevelPrefix(line.level) << " [" << line.tag << "] " << line.message;
		}
	};

	LogCapture() {
		auto& logger = Core::Logger::Instance();
		previousLevel = logger.FilterLevel();
		logger.FilterLevel(Core::Logger::Level::Debug);
		logger.SetOutputToNone();
		handle = logger.AddListener([this](Core::Logger::Level level, std::string_view tag, std::string_view message,
		                                   std::optional<double>) {
			std::lock_guard lock(mutex);
			lines.push_back({level, std::string(tag), std::string(message)});
		});
	}
	~LogCapture() {
		auto& logger = Core::Logger::Instance();
		logger.RemoveListener(handle);
		logger.FilterLevel(previousLevel);
		logger.SetOutputToStdout();
	}

	std::vector<Line> Lines() const {
		std::lock_guard lock(mutex);
		return lines;
	}
	void Clear() {
		std::lock_guard lock(mutex);
		lines.clear();
	}
	// The lines under one tag.
	std::vector<Line> Tagged(const std::string& tag) const {
		std::vector<Line> out;
		for (auto& line : Lines())
			if (line.tag == tag)
				out.push_back(line);
		return out;
	}

private:
	mutable std::mutex mutex;
	std::vector<Line> lines;
	Core::Logger::ListenerHandle handle{};
	Core::Logger::Level previousLevel{};
};

} // namespace testsupport
