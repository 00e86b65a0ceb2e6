#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace Core {

// The process-wide logger. Lines above the filter level are dropped; every other line goes
// to the listeners (in registration order) and to the current output, in the prefixed form
// "L: {time} [Tag] message".
class Logger {
public:
	enum class Level : int32_t { NONE = 0, Error = 1, Warning = 2, Output = 3, Debug = 4, Verbose = 5 };
	enum class Output : int32_t { Stdout = 0, Stderr = 1, File = 2, NONE = 3 };

	using Listener = std::function<void(Level, std::string_view tag, std::string_view message, std::optional<double> time)>;
	using ListenerHandle = const Listener*;

	struct Line {
		Level level = Level::NONE;
		std::string tag;
		std::string message;
		std::optional<double> time;

		Line() = default;
		Line(Level _level, std::string _tag, std::string _message, std::optional<double> _time = std::nullopt)
		    : level(_level), tag(std::move(_tag)), message(std::move(_message)), time(_time) {}

		// Parses the prefixed form written by Print (without its newline).
		static Line FromPrefixedString(std::string_view input);
	};

	static Logger& Instance();

	// A listener that throws is reported on standard error; the line is still written and the
	// other listeners still run, so a log item never throws out of its destructor.
	void Print(Level level, const std::string& tag, const std::string& message, std::optional<double> time = std::nullopt);

	Level FilterLevel() const noexcept { return filterLevel.load(std::memory_order_relaxed); }
	void FilterLevel(Level level) noexcept { filterLevel.store(level, std::memory_order_relaxed); }

	Output GetOutput() const;
	void SetOutputToStdout();
	void SetOutputToStderr();
	void SetOutputToNone();
	void SetOutputToFile(std::string_view path);
	void SetOutput(Output output, std::optional<std::string_view> filename = std::nullopt);

	ListenerHandle AddListener(Listener listener);
	void RemoveListener(ListenerHandle handle);

	static char LevelPrefix(Level level) noexcept;
	static std::optional<Level> LevelFromPrefix(char prefix) noexcept;

	// Formats a line as Print writes it, without the trailing newline.
	static std::string Format(Level level, std::string_view tag, std::string_view message, std::optional<double> time);

	Logger(const Logger&) = delete;
	Logger& operator=(const Logger&) = delete;

private:
	Logger();
	~Logger();

	std::atomic<Level> filterLevel{Level::Output};
	Output output = Output::Stdout;
	mutable std::mutex mutex;
	std::unique_ptr<std::ofstream> fileStream;
	std::ostream* outputStream;
	std::list<std::unique_ptr<Listener>> listeners;
};

// One log line under a tag; written to the logger when the item ends, if a level was chosen.
class Log {
public:
	explicit Log(std::string tag);
	Log(std::string tag, double time);
	Log(Log&& other) noexcept;
	Log& operator=(Log&&) = delete;
	Log(const Log&) = delete;
	Log& operator=(const Log&) = delete;
	~Log();

	std::ostream& e() { return Select(Logger::Level::Error); }
	std::ostream& w() { return Select(Logger::Level::Warning); }
	std::ostream& o() { return Select(Logger::Level::Output); }
	std::ostream& d() { return Select(Logger::Level::Debug); }
	std::ostream& v() { return Select(Logger::Level::Verbose); }
	std::ostream& e(std::string_view msg) { return e() << msg; }
	std::ostream& w(std::string_view msg) { return w() << msg; }
	std::ostream& o(std::string_view msg) { return o() << msg; }
	std::ostream& d(std::string_view msg) { return d() << msg; }
	std::ostream& v(std::string_view msg) { return v() << msg; }

private:
	std::ostream& Select(Logger::Level l) {
		level = l;
		return stream;
	}

	std::string tag;
	std::ostringstream stream;
	Logger::Level level = Logger::Level::NONE;
	std::optional<double> time;
};

} // namespace Core
