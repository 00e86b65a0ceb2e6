#include "Core/Util/Thread.h"

#include <pthread.h>

#include <string>

namespace Core::Util::Thread {

namespace {

void Name(pthread_t thread, std::string_view name) {
	// The platform name ends at a NUL byte; c_str() ends it there too.
	std::string shortName(name.substr(0, 15));
	pthread_setname_np(thread, shortName.c_str());
}

} // namespace

// A thread object that represents no thread (default-made, joined or detached) has no handle
// to name: nothing happens.
void SetThreadName(std::thread& thread, std::string_view name) {
	if (thread.joinable())
		Name(thread.native_handle(), name);
}
void SetCurrentThreadName(std::string_view name) { Name(pthread_self(), name); }
void SetCurrentThreadTimeSensitive() {}

} // namespace Core::Util::Thread
