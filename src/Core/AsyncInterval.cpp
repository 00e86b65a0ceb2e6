#include "Core/AsyncInterval.h"

#include "Core/Logger.h"
#include "Core/Util/Thread.h"

#include <exception>
#include <string>

namespace Core {

AsyncInterval::AsyncInterval(std::string_view name, std::function<void()> function, std::chrono::milliseconds interval)
    : interval(interval), function(std::move(function)) {
	thread = Thread(&AsyncInterval::Run, this, ThreadName(name, interval));
}

AsyncInterval::~AsyncInterval() {
	stop.Set();
	thread.join();
}

std::string AsyncInterval::ThreadName(std::string_view name, std::chrono::milliseconds interval) {
	std::string text = std::string(name) + " ";
	if (auto seconds = interval.count() / 1000)
		text += std::to_string(seconds) + "s";
	else if (interval.count())
		text += std::to_string(interval.count()) + "ms";
	return text;
}

void AsyncInterval::Run(std::string name) {
	Util::Thread::SetCurrentThreadName(name);
	const auto wait = interval.count() < 0 ? 0 : static_cast<uint64_t>(interval.count());
	while (!stop.WaitFor(wait)) {
		try {
			function();
		} catch (const std::exception& e) {
			Log("AsyncInterval").e() << "Failed: " << e.what();
		} catch (...) {
			Log("AsyncInterval").e() << "Failed with an unknown error";
		}
	}
}

} // namespace Core
