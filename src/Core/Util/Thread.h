#pragma once

#include <string_view>
#include <thread>

// Names threads for the operating system (debuggers, process lists). Names are cut to the
// platform's 15 characters; a failing platform call is ignored.
namespace Core::Util::Thread {

// Does nothing for a thread object that represents no thread (not joinable).
void SetThreadName(std::thread& thread, std::string_view name);
void SetCurrentThreadName(std::string_view name);
// Nothing to do on this platform.
void SetCurrentThreadTimeSensitive();

} // namespace Core::Util::Thread
