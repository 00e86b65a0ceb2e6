#pragma once

#include "Core/Event.h"

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

namespace Core {

// Starts a thread running the function with the arguments.
template <typename F, typename... Args>
std::thread Thread(F&& function, Args&&... args) {
	return std::thread(std::forward<F>(function), std::forward<Args>(args)...);
}

// Calls a function on a thread of its own after every interval (counted from the end of the
// previous call) until the object is destroyed. Failures of the function are logged under
// "AsyncInterval" and the calls go on. Must not be destroyed from the function itself.
class AsyncInterval {
public:
	AsyncInterval(std::string_view name, std::function<void()> function, std::chrono::milliseconds interval);
	// Waits for a call in progress to return.
	~AsyncInterval();
	AsyncInterval(const AsyncInterval&) = delete;
	AsyncInterval& operator=(const AsyncInterval&) = delete;

	// The thread's name: the name, a blank, then the interval in whole seconds ("1s") when it
	// has any, else in milliseconds ("250ms"), else nothing.
	static std::string ThreadName(std::string_view name, std::chrono::milliseconds interval);

private:
	void Run(std::string name);

	std::thread thread;
	Event stop{false, false};
	std::chrono::milliseconds interval;
	std::function<void()> function;
};

} // namespace Core
