#include "Core/Logger.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace Core {

namespace {
constexpr std::string_view kLetters = "EWODV";
}

Logger& Logger::Instance() {
	// Never destroyed: threads may still log while static destructors run at exit.
	static Logger* instance = new Logger();
	return *instance;
}

Logger::Logger() : outputStream(&std::cout) {}
Logger::~Logger() = default;

char Logger::LevelPrefix(Level level) noexcept {
	auto v = static_cast<int32_t>(level);
	if (v >= 1 && v <= 5)
		return kLetters[v - 1];
	return '?';
}

std::optional<Logger::Level> Logger::LevelFromPrefix(char prefix) noexcept {
	if (prefix == '?')
		return Level::NONE;
	auto pos = kLetters.find(prefix);
	if (pos == std::string_view::npos)
		return std::nullopt;
	return static_cast<Level>(pos + 1);
}

std::string Logger::Format(Level level, std::string_view tag, std::string_view message, std::optional<double> time) {
	std::string out;
	out.reserve(tag.size() + message.size() + 32);
	out += LevelPrefix(level);
	out += ": ";
	if (time) {
		char buf[64];
		std::snprintf(buf, sizeof(buf), "{%.6f} ", *time);
		out += buf;
	}
	out += '[';
	out += tag;
	out += "] ";
	out += message;
	return out;
}

void Logger::Print(Level level, const std::string& tag, const std::string& message, std::optional<double> time) {
	if (static_cast<int32_t>(level) > static_cast<int32_t>(filterLevel.load(std::memory_order_relaxed)))
		return;
	std::lock_guard lock(mutex);
	for (auto& listener : listeners) {
		try {
			(*listener)(level, tag, message, time);
		} catch (const std::exception& e) {
			std::fprintf(stderr, "Logger: listener failed: %s\n", e.what());
		} catch (...) {
			std::fprintf(stderr, "Logger: listener failed\n");
		}
	}
	if (outputStream) {
		*outputStream << Format(level, tag, message, time) << '\n';
		outputStream->flush();
	}
}

Logger::Output Logger::GetOutput() const {
	std::lock_guard lock(mutex);
	return output;
}

void Logger::SetOutputToStdout() {
	std::lock_guard lock(mutex);
	fileStream.reset();
	output = Output::Stdout;
	outputStream = &std::cout;
}

void Logger::SetOutputToStderr() {
	std::lock_guard lock(mutex);
	fileStream.reset();
	output = Output::Stderr;
	outputStream = &std::cerr;
}

void Logger::SetOutputToNone() {
	std::lock_guard lock(mutex);
	fileStream.reset();
	output = Output::NONE;
	outputStream = nullptr;
}

void Logger::SetOutputToFile(std::string_view path) {
	std::lock_guard lock(mutex);
	auto file = std::make_unique<std::ofstream>(std::string(path), std::ios::out | std::ios::trunc);
	if (!file->is_open())
		throw std::runtime_error("Cannot open " + std::string(path));
	fileStream = std::move(file);
	output = Output::File;
	outputStream = fileStream.get();
}

void Logger::SetOutput(Output out, std::optional<std::string_view> filename) {
	switch (out) {
	case Output::Stdout: SetOutputToStdout(); break;
	case Output::Stderr: SetOutputToStderr(); break;
	case Output::NONE: SetOutputToNone(); break;
	case Output::File: SetOutputToFile(filename.value()); break;
	}
}

Logger::ListenerHandle Logger::AddListener(Listener listener) {
	auto owned = std::make_unique<Listener>(std::move(listener));
	ListenerHandle handle = owned.get();
	std::lock_guard lock(mutex);
	listeners.push_back(std::move(owned));
	return handle;
}

void Logger::RemoveListener(ListenerHandle handle) {
	std::unique_ptr<Listener> removed; // destroyed after the lock is released
	std::lock_guard lock(mutex);
	for (auto it = listeners.begin(); it != listeners.end(); ++it) {
		if (it->get() == handle) {
			removed = std::move(*it);
			listeners.erase(it);
			return;
		}
	}
}

Logger::Line Logger::Line::FromPrefixedString(std::string_view input) {
	Line line;
	if (input.size() < 3) {
		line.message = std::string(input);
		return line;
	}
	std::string_view rest = input;
	if (input[1] == ':' && input[2] == ' ') {
		if (auto level = LevelFromPrefix(input[0])) {
			line.level = *level;
			rest.remove_prefix(3);
		}
	}
	if (!rest.empty() && rest.front() == '{') {
		auto close = rest.find('}');
		if (close != std::string_view::npos) {
			std::string number(rest.substr(1, close - 1));
			try {
				line.time = std::stod(number);
			} catch (const std::exception&) {
				line.time.reset();
			}
			// The '}' and the blank after it; a missing blank removes nothing more.
			rest.remove_prefix(std::min(close + 2, rest.size()));
		}
	}
	if (!rest.empty() && rest.front() == '[') {
		auto close = rest.find(']');
		if (close != std::string_view::npos) {
			line.tag = std::string(rest.substr(1, close - 1));
			rest.remove_prefix(std::min(close + 2, rest.size()));
		}
	}
	line.message = std::string(rest);
	return line;
}

Log::Log(std::string t) : tag(std::move(t)) {}
Log::Log(std::string t, double tm) : tag(std::move(t)), time(tm) {}

Log::Log(Log&& other) noexcept
    : tag(std::move(other.tag)), stream(std::move(other.stream)), level(other.level), time(other.time) {
	other.level = Logger::Level::NONE;
}

Log::~Log() {
	if (level == Logger::Level::NONE)
		return;
	try {
		Logger::Instance().Print(level, tag, stream.str(), time);
	} catch (...) {
		// Nothing may leave a destructor; the logger itself only fails on allocation.
	}
}

} // namespace Core
