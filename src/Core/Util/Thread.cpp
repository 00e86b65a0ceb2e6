#include "Core/Util/Thread.h"

#include <pthread.h>

#include <string>

namespace Core::Util::Thread {

namespace {

void Name(pthread_t thread, std::string_view name) {
	std::string shortName(name.substr(0, 15));
	pthread_setname_np(thread, shortName.c_str());
}

} // namespace

void SetThreadName(std::thread& thread, std::string_view name) { Name(thread.native_handle(), name); }
void SetCurrentThreadName(std::string_view name) { Name(pthread_self(), name); }
void SetCurrentThreadTimeSensitive() {}

} // namespace Core::Util::Thread
